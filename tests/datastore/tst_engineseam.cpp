/*
 * Scans every .cpp and .h file under src and apps of a source tree, skipping src/datastore, for
 * lines that include Qt's SQL headers or use engine words, and reports each hit as a relative
 * path, line number and matched text. The first test plants the same line in a GUI file and a
 * datastore file of a temporary tree and expects only the GUI copy to be flagged. The second test
 * runs the same scan over the real checkout and fails with every hit listed.
 */
#include "support/TestFolders.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

// The engines stay behind the datastore: no file outside src/datastore/ speaks
// to Qt's SQL classes or writes an engine's own words. A grid that wants rows
// asks the datastore's paged query; a difference between the engines is an
// operation of the backend.
namespace {

// Returns one entry per matching line and one per file that cannot be opened, so an empty list
// means the tree passes. Only the first match of a line is reported, so a line with two engine
// words yields one entry. The word boundaries keep growIdle from counting as rowid, and the
// lowercase letter after PQ plus the opening parenthesis keep a name like PQRS from counting as a
// libpq call.
QStringList SeamFaults(const QString& root)
{
    // "#pragma once" is no engine word: PRAGMA counts in capitals, as a statement has it.
    static const QRegularExpression words(
        QStringLiteral("#\\s*include\\s*<QSql|#\\s*include\\s*<QtSql|\\b[rR][oO][wW][iI][dD]\\b|\\bPRAGMA\\b"
                       "|\\bsqlite3_\\w*|\\bPQ[a-z]\\w*\\s*\\("));
    QStringList faults;
    // A folder that does not exist gives an iterator with no entries and adds nothing to the list,
    // which is why the temporary tree needs no apps folder.
    for (const QString& folder : { QStringLiteral("src"), QStringLiteral("apps") }) {
        QDirIterator it(root + QLatin1Char('/') + folder, { QStringLiteral("*.cpp"), QStringLiteral("*.h") },
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Paths are made relative to root so the datastore exclusion and the reported names do
            // not depend on where the checkout lives. relativeFilePath uses forward slashes, which
            // the prefix test relies on.
            const QString relative = QDir(root).relativeFilePath(path);
            if (relative.startsWith(QLatin1String("src/datastore/"))) {
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                faults << relative + QStringLiteral(": cannot be read");
                continue;
            }
            // The count is raised after each read, so the first line is 1 and a planted second
            // line reports as :2:.
            int number = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++number;
                const auto match = words.match(line);
                if (match.hasMatch()) {
                    faults << QStringLiteral("%1:%2: %3").arg(relative).arg(number).arg(match.captured(0));
                }
            }
        }
    }
    return faults;
}

} // namespace

// The QtTest harness feeds each row of a _data slot to the slot of the same name.
class TestEngineSeam : public QObject
{
    Q_OBJECT

private slots:
    void checkerFindsEngineWords_data();
    void checkerFindsEngineWords();
    void nothingOutsideTheDatastoreSpeaksToTheEngines();
};

void TestEngineSeam::checkerFindsEngineWords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("fault");
    QTest::newRow("row id") << QStringLiteral("q.exec(\"SELECT rowid FROM D05\");") << true;
    QTest::newRow("Qt SQL") << QStringLiteral("#include <QSqlQuery>") << true;
    QTest::newRow("pragma") << QStringLiteral("db.execute(\"PRAGMA journal_mode\");") << true;
    QTest::newRow("sqlite call") << QStringLiteral("sqlite3_step(stmt);") << true;
    QTest::newRow("libpq call") << QStringLiteral("PQexec(conn, sql);") << true;
    QTest::newRow("plain code") << QStringLiteral("grid->setQuery(db, \"select * from D05\");") << false;
    QTest::newRow("word inside a name") << QStringLiteral("int growIdle = 0; // PQRS") << false;
    QTest::newRow("header guard") << QStringLiteral("#pragma once") << false;
}

void TestEngineSeam::checkerFindsEngineWords()
{
    QFETCH(QString, line);
    QFETCH(bool, fault);
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/src/shell/gui")));
    QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/src/datastore")));
    // Both files get the same line, so a working exclusion shows as exactly one entry, and it
    // comes from the GUI file.
    for (const QString& file :
        { QStringLiteral("/src/shell/gui/Planted.cpp"), QStringLiteral("/src/datastore/Own.cpp") }) {
        QFile out(root.path() + file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("// a file\n" + line.toUtf8() + "\n");
    }
    const QStringList faults = SeamFaults(root.path());
    // The datastore's own file may say anything; the GUI file may not.
    QCOMPARE(faults.size(), fault ? 1 : 0);
    if (fault) {
        QVERIFY2(faults.first().startsWith(QStringLiteral("src/shell/gui/Planted.cpp:2:")),
            qPrintable(faults.first()));
    }
}

void TestEngineSeam::nothingOutsideTheDatastoreSpeaksToTheEngines()
{
    // The message joins all entries, so a failing run names every offending line at once.
    const QStringList faults = SeamFaults(kavrel::testsupport::sourceDir());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestEngineSeam)
#include "tst_engineseam.moc"
