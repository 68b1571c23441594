/*
 * Finds the index's location by turning the program and data folders into the platform's file-name
 * bytes and handing them to locateIndexIn, whose rule decides.
 */
#include "store/IndexLocation.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace trovander {

IndexLocation locateIndex(const QString& programDir, const QString& dataDir) {
    return locateIndexIn(QFile::encodeName(programDir).toStdString(),
                         QFile::encodeName(dataDir).toStdString());
}

IndexLocation locateIndex() {
    return locateIndex(QCoreApplication::applicationDirPath(),
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

}  // namespace trovander
