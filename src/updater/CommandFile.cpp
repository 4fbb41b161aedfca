/*
 * Reads and rewrites the update command file through an in-memory IniDocument that the constructor
 * and reload fill from m_path. Every getter reads that copy, so changes on disk show only after
 * reload. Missing keys read as Missing, which executeCount tells apart from real text. saveEdit
 * works on a copy and replaces the held document only after the write succeeded.
 */
#include "updater/CommandFile.h"

#include <QFileInfo>

namespace kavrel::updater {

QString CommandFile::pathForProgram(const QString& programFile)
{
    const QFileInfo info(programFile);
    // completeBaseName keeps everything up to the last dot: "/opt/upd/tool.v2.bin" gives
    // "/opt/upd/tool.v2.lst".
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".lst");
}

CommandFile::CommandFile(QString path)
    : m_path(std::move(path))
{
    reload();
}

bool CommandFile::reload()
{
    m_exists = m_doc.load(m_path);
    return m_exists;
}

QString CommandFile::value(const QString& section, const QString& key) const
{
    return m_doc.value(section, key).value_or(Missing);
}

QString CommandFile::applicationName() const
{
    const QString name = appName();
    // Cut at the first dot, so "Editor.exe" gives "Editor" and "a.b.exe" gives "a".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

int CommandFile::executeCount(bool* valid) const
{
    const QString raw = executeText();
    // A missing key is a valid zero; a present value must trim to a whole number from 0 to 999, so
    // " 12" gives 12 while "abc" or "1000" give 0 with valid false.
    if (raw == Missing) {
        if (valid) {
            *valid = true;
        }
        return 0;
    }
    bool ok = false;
    const int count = raw.trimmed().toInt(&ok);
    const bool usable = ok && count >= 0 && count <= MaxCommands;
    if (valid) {
        *valid = usable;
    }
    return usable ? count : 0;
}

QStringList CommandFile::backupNames() const
{
    QStringList names { appName() };
    // The list always has six entries; absent keys appear as "?".
    for (int i = 1; i <= 5; ++i) {
        names << value(QStringLiteral("COMMON"), QStringLiteral("AppName") + QString::number(i));
    }
    return names;
}

bool CommandFile::saveEdit(const QString& appName, const QStringList& rows)
{
    IniDocument doc = m_doc;
    const QString common = QStringLiteral("COMMON");
    const QString exec = QStringLiteral("EXEC");
    bool ok = doc.setValue(common, QStringLiteral("AppName"), appName);
    int j = 0;
    // Since j never exceeds i, writing key j never touches a key not yet visited. Rows {"a", "",
    // "b"}: key 1 = a, keys 2 and 3 cleared, then key 2 = b, Execute = " 2". Missing rows read as
    // blank; rows past 20 are ignored.
    for (int i = 1; i <= EditRows && ok; ++i) {
        ok = doc.setValue(exec, QString::number(i), QString());
        const QString row = rows.value(i - 1);
        if (ok && !row.trimmed().isEmpty()) {
            ++j;
            ok = doc.setValue(exec, QString::number(j), row);
        }
    }
    // Numbers keep the files' habit of one leading blank.
    ok = ok && doc.setValue(common, QStringLiteral("Execute"), QLatin1Char(' ') + QString::number(j));
    if (!ok || !doc.save(m_path)) {
        return false;
    }
    // Replacing the held document only here keeps the object unchanged when the write fails.
    m_doc = doc;
    m_exists = true;
    return true;
}

} // namespace kavrel::updater
