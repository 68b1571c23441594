#include "store/LikeFunction.h"

#include <sqlcipher/sqlite3.h>

#include <string_view>

#include "store/NameMatch.h"

namespace trovander {

namespace {

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;  // NULL, as the built-in LIKE gives
    auto* compiled = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        compiled = new LikePattern(std::string_view(p ? p : "", sqlite3_value_bytes(argv[0])));
        sqlite3_set_auxdata(ctx, 0, compiled, [](void* c) { delete static_cast<LikePattern*>(c); });
        compiled = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string_view text(t ? t : "", sqlite3_value_bytes(argv[1]));
    sqlite3_result_int(ctx, compiled->matches(text) ? 1 : 0);
}

}  // namespace

int registerFoldingLike(sqlite3* db) {
    // SQLITE_DETERMINISTIC lets the engine treat a constant pattern as constant.
    return sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction,
                                   nullptr, nullptr);
}

}  // namespace trovander
