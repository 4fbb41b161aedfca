#pragma once

// Data folders for the import tests: the shipped master tables with the demo rows
// and the system tables the readers use, built once and copied per test.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/Recordset.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace kavrel::testsupport {

class ImportTemplates
{
public:
    ImportTemplates()
    {
        const QString root = m_folders.root();
        const QString source = sourceDir() + QStringLiteral("/data/");
        QDir().mkpath(root + QStringLiteral("/system"));
        for (const char* t : { "output", "import", "LabelDef", "DefW500" }) {
            QFile::copy(source + QStringLiteral("system/") + QLatin1String(t) + QStringLiteral(".tsv"),
                root + QStringLiteral("/system/") + QLatin1String(t) + QStringLiteral(".tsv"));
        }
        datastore::BuildDatabase(
            { source + QStringLiteral("master"), source + QStringLiteral("demo/master") }, dataFile());
        datastore::BuildDatabase(root + QStringLiteral("/system"), sysFile());
    }
    QString dataFile() const { return m_folders.dataPath() + QStringLiteral("kavrdat.db"); }
    QString sysFile() const { return m_folders.dataPath() + QStringLiteral("kavrsys.db"); }

private:
    TestFolders m_folders;
};

/// The rows of a query, every value as comparable text: null and "" are the
/// same, numbers compare by value.
inline QStringList RowsOf(datastore::Database& db, const QString& sql)
{
    QStringList rows;
    auto rs = db.openRecordset(sql, datastore::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < rs->fieldCount(); ++i) {
            const QVariant v = rs->value(i);
            if (v.isNull()) {
                values << QString();
            } else if (v.typeId() == QMetaType::QByteArray) {
                values << QString::fromLatin1(v.toByteArray().toHex());
            } else {
                bool number = false;
                const double d = v.toString().toDouble(&number);
                values << (number && v.typeId() != QMetaType::QString ? QString::number(d, 'g', 15)
                                                                      : v.toString());
            }
        }
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace kavrel::testsupport
