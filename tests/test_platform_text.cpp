// Names between the index's bytes and the Windows backends' UTF-16: every name the system gives comes back
// whole, and bytes that could reach another file than the one they spell are refused. The index's key
// derivation gives the published PBKDF2 results.
#include <QtTest>

#include "platform/KeyDerivation.h"
#include "platform/WideText.h"

using namespace trovander;

// Lets a std::u16string sit in a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(std::u16string)

namespace {
// Builds the array from the string's size rather than its C string, so NUL bytes and bytes after
// them are kept in the comparison.
QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

class TestPlatformText : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Each name as the system gives it, its bytes in the index, and back.
    void systemNamesComeBackWhole_data() {
        QTest::addColumn<std::u16string>("wide");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << std::u16string(u"report.txt") << QByteArray("report.txt");
        QTest::newRow("accents") << std::u16string(u"Résumé") << QByteArray("R\xc3\xa9sum\xc3\xa9");
        QTest::newRow("three-byte letter") << std::u16string(u"\u6587") << QByteArray("\xe6\x96\x87");
        QTest::newRow("pair beyond the first plane")
            << std::u16string(u"\U0001F600.png") << QByteArray("\xf0\x9f\x98\x80.png");
        // An unpaired surrogate is not refused: it becomes a three-byte sequence of its own, so
        // that widenName can give back the very unit the system gave.
        QTest::newRow("unpaired lead surrogate") << std::u16string{u'a', char16_t(0xD83D), u'b'}
                                                 << QByteArray(
                                                        "a\xed\xa0\xbd"
                                                        "b");
        QTest::newRow("unpaired trail surrogate")
            << std::u16string{char16_t(0xDE00)} << QByteArray("\xed\xb8\x80");
        QTest::newRow("lead surrogate at the end")
            << std::u16string{u'x', char16_t(0xD800)} << QByteArray("x\xed\xa0\x80");
        // A trail unit before a lead one is no pair, so each is written alone as three bytes.
        QTest::newRow("trail then lead is two units")
            << std::u16string{char16_t(0xDC00), char16_t(0xD800)} << QByteArray("\xed\xb0\x80\xed\xa0\x80");
        // An empty name still round-trips: widenName must return an empty value, not nothing.
        QTest::newRow("empty") << std::u16string() << QByteArray();
    }
    void systemNamesComeBackWhole() {
        QFETCH(std::u16string, wide);
        QFETCH(QByteArray, bytes);
        // Narrowing is checked against the exact bytes first, then those bytes must widen back to
        // the same units.
        QCOMPARE(bytesOf(narrowName(wide)), bytes);
        const std::optional<std::u16string> back = widenName(bytes.toStdString());
        QVERIFY(back.has_value());
        QVERIFY(*back == wide);
    }

    void bytesThatSpellNoSingleNameAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because a C string would end at the NUL; with it the array holds all
        // 10 bytes, and widenName must refuse them.
        QTest::newRow("NUL would cut the name short") << QByteArray("a.txt\0.exe", 10);
        QTest::newRow("stray continuation byte") << QByteArray("a\x80");
        QTest::newRow("byte that starts nothing") << QByteArray("\xff");
        QTest::newRow("sequence cut off") << QByteArray("\xe6\x96");
        QTest::newRow("overlong slash") << QByteArray(
            "..\xc0\xaf"
            "x");
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
        // Each half alone is accepted in the rows above, but the two together would widen to the
        // same units as the four-byte pair, so a name would have two spellings; they are refused.
        QTest::newRow("pair spelled as two halves") << QByteArray("\xed\xa0\xbd\xed\xb8\x80");
    }
    void bytesThatSpellNoSingleNameAreRefused() {
        QFETCH(QByteArray, bytes);
        // toStdString copies by size, so an embedded NUL reaches widenName.
        QVERIFY(!widenName(bytes.toStdString()).has_value());
    }

    // PBKDF2-HMAC-SHA1 as the engine derives keys: RFC 6070 and RFC 3962, a password longer than a hash
    // block, and keys of one to three blocks (the blocks are derived on two threads).
    void sha1KeysAreThePublishedOnes_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<uint>("iterations");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("one round") << QByteArray("password") << QByteArray("salt") << 1u
                                   << QByteArray("0c60c80f961f0e71f3a9b524af6012062fe037a6");
        QTest::newRow("two rounds") << QByteArray("password") << QByteArray("salt") << 2u
                                    << QByteArray("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
        QTest::newRow("4096 rounds") << QByteArray("password") << QByteArray("salt") << 4096u
                                     << QByteArray("4b007901b765489abead49d926f721d065a429c1");
        QTest::newRow("two blocks, long salt")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt")
            << 4096u << QByteArray("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
        // The key is 32 hex digits, 16 bytes, less than one 20-byte SHA-1 block; the lengths keep
        // the NULs in password and salt.
        QTest::newRow("NUL bytes") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096u
                                   << QByteArray("56fa6aa75548099dcc37d7f03425e0c3");
        // 100 hex digits give 50 bytes: two whole 20-byte blocks and 10 bytes of a third.
        QTest::newRow("three blocks")
            << QByteArray("password") << QByteArray("salt") << 3u
            << QByteArray(
                   "6b4e26125c25cf21ae35ead955f479ea2e71f6ff9e400029f04810eece31355533bb2ed348e604da707cc456"
                   "2f85fe120c5c");
        // 64 bytes is exactly the HMAC block size for SHA-1, so the password is used as it is; at
        // 65 bytes (next row) HMAC first hashes it down.
        QTest::newRow("password of one block")
            << QByteArray(64, 'X') << QByteArray("pass phrase equals block size") << 1200u
            << QByteArray("139c30c0966bc32ba55fdbf212530ac9c5ec59f1a452f5cc9ad940fea0598ed1");
        QTest::newRow("password past one block")
            << QByteArray(65, 'X') << QByteArray("pass phrase exceeds block size") << 1200u
            << QByteArray("9ccad6d468770cd51b10e6a68721be611a8b4d282601db3b36be9246915ec82a");
    }
    void sha1KeysAreThePublishedOnes() {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(uint, iterations);
        QFETCH(QByteArray, key);
        // The length asked for is half the hex digits, e.g. 40 digits for 20 bytes, and the
        // string_views carry explicit sizes so NULs are kept.
        const std::string derived = derivePbkdf2(
            KeyHash::Sha1, std::string_view(password.constData(), size_t(password.size())),
            std::string_view(salt.constData(), size_t(salt.size())), iterations, size_t(key.size() / 2));
        // Compared as hex, so a failure prints readable digits.
        QCOMPARE(bytesOf(derived).toHex(), key);
    }
};

// Runs every private slot with no GUI application object.
QTEST_GUILESS_MAIN(TestPlatformText)
#include "test_platform_text.moc"
