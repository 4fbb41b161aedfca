// Two workstations on the same databases: a record editor saves only over the
// record it read, and new records drawn at the same time get numbers of their own.

#include "BrowserFixture.h"
#include "editing/RecordEditor.h"
#include "shell/EditMode.h"
#include "shell/Startup.h"
#include "shell/Texts.h"

#include <QProcess>
#include <QtTest>

using namespace kavrel;
using editing::EditorValue;
using editing::RecordEditor;
using editing::SaveConflict;
using editing::SaveOutcome;
using shell::EditMode;

namespace {

// Each worker process runs this many rounds, with one price save and one new department per round.
// Two workers therefore add 2*Rounds departments.
constexpr int Rounds = 25;

// This builds the input for one field, identified by its number, with only the text set.
EditorValue textValue(int fieldnr, const QString& text)
{
    EditorValue v;
    v.fieldnr = fieldnr;
    v.text = text;
    return v;
}

/// One workstation of the two-process test: raises the price of article 1 by
/// one in each round (read, add, save) and adds a numbered department. Prints
/// how many price saves went through; exit code 0 unless a save failed for any
/// reason other than the other workstation's change.
int workstation(int worker)
{
    // Each worker builds its own state from the environment set by twoProcessesEditAndNumber. It
    // names itself ws1 or ws2 and opens the folders the parent laid out, with no fixture of its
    // own.
    shell::AppState state;
    state.makeCurrent();
    state.programPath = qEnvironmentVariable("KAVREL_WS_PROGRAM");
    state.computerName = QStringLiteral("ws%1").arg(worker);
    state.settings.dataPath = qEnvironmentVariable("KAVREL_WS_DATA");
    state.settings.dataPathValid = true;
    state.settings.server = qEnvironmentVariable("KAVREL_WS_SERVER");
    shell::DeriveDatabasePaths(state);
    const QString problem = shell::OpenDatabases(state);
    if (!problem.isEmpty()) {
        fprintf(stderr, "worker %d: %s\n", worker, qPrintable(problem));
        return 1;
    }
    int saved = 0;
    for (int round = 0; round < Rounds; ++round) {
        // A new editor in each round loads the current record of article 1, including the other
        // worker's latest price.
        RecordEditor article(*state.dbs.data, *state.dbs.sys, QStringLiteral("D05;1"), EditMode::Change);
        if (!article.load()) {
            return 2;
        }
        const double price = article.recordValue(4).toDouble();
        QList<EditorValue> values { textValue(1, QStringLiteral("1")),
            textValue(4, QString::number(price + 1, 'f', 2)) };
        const SaveOutcome outcome = article.save(values);
        // A Changed conflict means the other worker saved between load and save. That round's
        // price change is dropped and not counted, while any other failure ends the worker with
        // code 3.
        if (outcome.done) {
            ++saved;
        } else if (outcome.conflict != SaveConflict::Changed) {
            fprintf(stderr, "worker %d: %s\n", worker, qPrintable(outcome.message));
            return 3;
        }

        // New mode with an empty field 1 leaves the department number to the editor. Any refused
        // save ends the worker with code 5.
        RecordEditor department(*state.dbs.data, *state.dbs.sys, QStringLiteral("D02;"), EditMode::New);
        if (!department.load()) {
            return 4;
        }
        QList<EditorValue> fresh { textValue(1, QString()),
            textValue(2, QStringLiteral("W%1 R%2").arg(worker).arg(round)) };
        const SaveOutcome added = department.save(fresh);
        if (!added.done) {
            fprintf(stderr, "worker %d: %s\n", worker, qPrintable(added.message));
            return 5;
        }
    }
    // Only the count goes to stdout, because the parent parses the whole output as a single
    // number.
    state.dbs.closeAll();
    printf("%d\n", saved);
    return 0;
}

} // namespace

// These tests use a second connection, or a second process, on the same data file to stand in for
// another workstation.
class TestConcurrentSave : public QObject
{
    Q_OBJECT
private slots:
    void staleSaveRefused_data();
    void staleSaveRefused();
    void conflictNamesTheChangeThatConflicts_data();
    void conflictNamesTheChangeThatConflicts();
    void ownSavesFollowEachOther();
    void twoProcessesEditAndNumber();
};

void TestConcurrentSave::staleSaveRefused_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("changed meanwhile") << false;
    QTest::newRow("deleted meanwhile") << true;
}

void TestConcurrentSave::staleSaveRefused()
{
    QFETCH(bool, deleted);
    testsupport::BrowserFixture f;
    // A second connection to the same data file plays the other workstation.
    auto other = datastore::Database::open(f.state->dbs.data.path);

    RecordEditor mine(f.data(), f.sys(), QStringLiteral("D05;2"), EditMode::Change);
    QVERIFY(mine.load());
    QCOMPARE(mine.recordValue(2).toString(), QStringLiteral("Salami"));

    // the other workstation saves (or deletes) the record first
    const QDateTime then(QDate(2026, 12, 13), QTime(10, 15, 30));
    if (deleted) {
        // execute returns the number of affected rows, so 1 confirms that article 2 was there to
        // delete.
        QCOMPARE(other->execute(QStringLiteral("delete from D05 where F1 = 2")), 1);
    } else {
        RecordEditor theirs(*other, f.sys(), QStringLiteral("D05;2"), EditMode::Change);
        QVERIFY(theirs.load());
        QList<EditorValue> values { textValue(1, QStringLiteral("2")),
            textValue(2, QStringLiteral("Salami fein")) };
        QVERIFY(theirs.save(values, then).done);
    }

    QList<EditorValue> input { textValue(1, QStringLiteral("2")),
        textValue(2, QStringLiteral("Salami scharf")), textValue(4, QStringLiteral("3.10")) };
    // mine still holds the state it read before the other write, so its save is refused.
    const SaveOutcome outcome = mine.save(input);
    QVERIFY(!outcome.done);
    QCOMPARE(outcome.conflict, deleted ? SaveConflict::Deleted : SaveConflict::Changed);
    // Both kinds of conflict use the title from resource text 4734.
    QCOMPARE(outcome.title, shell::GetResText(4734));
    // the input is still there to be saved again or dropped
    QCOMPARE(input.at(1).text, QStringLiteral("Salami scharf"));
    QCOMPARE(input.at(2).text, QStringLiteral("3.10"));
    if (deleted) {
        QCOMPARE(outcome.message, shell::GetResText(4732));
        QCOMPARE(f.data().scalar(QStringLiteral("select count(*) from D05 where F1 = 2")).toInt(), 0);
        return;
    }
    // who and when: the stamp of the other save
    QVERIFY2(outcome.message.contains(QLatin1String("KAVREL")), qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(QLatin1String("10:15:30")), qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(QLatin1String("2026")), qPrintable(outcome.message));
    // nothing of the refused save was written
    QCOMPARE(f.data().scalar(QStringLiteral("select F2 from D05 where F1 = 2")).toString(),
        QStringLiteral("Salami fein"));
    // The price keeps its demo value of 2.49, since the refused F4 of 3.10 was not written.
    QCOMPARE(f.data().scalar(QStringLiteral("select F4 from D05 where F1 = 2")).toDouble(), 2.49);

    // read again, the same input goes through
    QVERIFY(mine.load());
    QCOMPARE(mine.recordValue(2).toString(), QStringLiteral("Salami fein"));
    const SaveOutcome second = mine.save(input);
    QVERIFY2(second.done, qPrintable(second.message));
    QCOMPARE(other->scalar(QStringLiteral("select F2 from D05 where F1 = 2")).toString(),
        QStringLiteral("Salami scharf"));
}

void TestConcurrentSave::conflictNamesTheChangeThatConflicts_data()
{
    QTest::addColumn<QString>("meanwhile"); // what the other workstation wrote
    QTest::addColumn<int>("message"); // 0: no conflict, the save goes through
    // A stamped save gives text 4730 filled with user, date and time, and a bare update gives
    // 4731. A write that only clears [Update] is no conflict: the save goes through and sets
    // [Update] back to 1.
    QTest::newRow("a save with its stamp") << "save" << 4730;
    QTest::newRow("a write without stamp") << "update D05 set F2 = 'Salami grob' where F1 = 2" << 4731;
    QTest::newRow("a send clearing the change flag") << "update D05 set [Update] = 0 where F1 = 2" << 0;
}

void TestConcurrentSave::conflictNamesTheChangeThatConflicts()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, message);
    testsupport::BrowserFixture f;
    // the record's own stamp, from long before
    QCOMPARE(f.data().execute(QStringLiteral("update D05 set ChangeUser = 'KAVREL', ChangeDate = ?, "
                                             "ChangeTime = ?, [Update] = 1 where F1 = 2"),
                 { QDate(2024, 1, 1), QTime(0, 0) }),
        1);
    auto other = datastore::Database::open(f.state->dbs.data.path);
    RecordEditor mine(f.data(), f.sys(), QStringLiteral("D05;2"), EditMode::Change);
    QVERIFY(mine.load());

    if (meanwhile == QLatin1String("save")) {
        RecordEditor theirs(*other, f.sys(), QStringLiteral("D05;2"), EditMode::Change);
        QVERIFY(theirs.load());
        QList<EditorValue> values { textValue(1, QStringLiteral("2")),
            textValue(2, QStringLiteral("Salami fein")) };
        QVERIFY(theirs.save(values, QDateTime(QDate(2026, 12, 13), QTime(10, 15, 30))).done);
    } else {
        QCOMPARE(other->execute(meanwhile), 1);
    }

    QList<EditorValue> input { textValue(1, QStringLiteral("2")),
        textValue(2, QStringLiteral("Salami scharf")) };
    const SaveOutcome outcome = mine.save(input);
    if (message == 0) {
        QVERIFY2(outcome.done, qPrintable(outcome.message));
        QCOMPARE(f.data().scalar(QStringLiteral("select F2 from D05 where F1 = 2")).toString(),
            QStringLiteral("Salami scharf"));
        QCOMPARE(f.data().scalar(QStringLiteral("select [Update] from D05 where F1 = 2")).toInt(), 1);
        return;
    }
    QVERIFY(!outcome.done);
    QCOMPARE(outcome.conflict, SaveConflict::Changed);
    // never the stamp the editor read: that one is not the change in the way
    QVERIFY2(!outcome.message.contains(QLatin1String("2024")), qPrintable(outcome.message));
    if (message == 4730) {
        // The date appears as day.month.year, with 13 December 2026 shown as 13.12.2026.
        QCOMPARE(outcome.message,
            shell::GetResText(4730).arg(
                QStringLiteral("KAVREL"), QStringLiteral("13.12.2026"), QStringLiteral("10:15:30")));
    } else {
        QCOMPARE(outcome.message, shell::GetResText(4731));
    }
}

void TestConcurrentSave::ownSavesFollowEachOther()
{
    testsupport::BrowserFixture f;
    auto other = datastore::Database::open(f.state->dbs.data.path);
    // a new record, then changes of it: each save reads back what it wrote
    RecordEditor mine(f.data(), f.sys(), QStringLiteral("D05;"), EditMode::New);
    QVERIFY(mine.load());
    QList<EditorValue> values { textValue(1, QStringLiteral("4711")),
        textValue(2, QStringLiteral("Bergkäse")) };
    QVERIFY(mine.save(values).done);
    values[1].text = QStringLiteral("Bergkäse mild");
    QVERIFY(mine.save(values).done);
    // another workstation changing another article does not stand in the way
    QCOMPARE(other->execute(QStringLiteral("update D05 set F2 = 'Salami grob' where F1 = 2")), 1);
    values[1].text = QStringLiteral("Bergkäse würzig");
    const SaveOutcome third = mine.save(values);
    QVERIFY2(third.done, qPrintable(third.message));
    QCOMPARE(other->scalar(QStringLiteral("select F2 from D05 where F1 = 4711")).toString(),
        QStringLiteral("Bergkäse würzig"));
}

void TestConcurrentSave::twoProcessesEditAndNumber()
{
    testsupport::BrowserFixture f;
    // The baselines are read before the fixture closes its databases and the workers start. They
    // are reopened at 797 once both workers have finished.
    const int departments = f.data().scalar(QStringLiteral("select count(*) from D02")).toInt();
    const double price = f.data().scalar(QStringLiteral("select F4 from D05 where F1 = 1")).toDouble();
    f.state->dbs.closeAll();

    QList<QProcess*> workers;
    for (int w = 1; w <= 2; ++w) {
        // Each worker is this test program started again with KAVREL_WS_WORKER set, which main
        // turns into a call to workstation.
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVREL_WS_WORKER"), QString::number(w));
        env.insert(QStringLiteral("KAVREL_WS_PROGRAM"), f.folders.programPath());
        env.insert(QStringLiteral("KAVREL_WS_DATA"), f.folders.dataPath());
        env.insert(QStringLiteral("KAVREL_WS_SERVER"), f.state->settings.server);
        p->setProcessEnvironment(env);
        // Worker error messages reach the test output, while stdout stays free for the saved
        // count.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        workers.append(p);
    }
    for (QProcess* p : workers) {
        // Both workers are started before either is waited for, so their rounds overlap.
        p->start(QCoreApplication::applicationFilePath(), {});
    }
    int saved = 0;
    for (QProcess* p : workers) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        bool ok = false;
        saved += QString::fromUtf8(p->readAllStandardOutput()).trimmed().toInt(&ok);
        QVERIFY(ok);
    }
    // Of the 2*Rounds price attempts, at least Rounds must have gone through.
    QVERIFY(saved >= Rounds);

    shell::OpenDatabases(*f.state);
    // every save that went through counted: no change overwrote another
    QCOMPARE(f.data().scalar(QStringLiteral("select F4 from D05 where F1 = 1")).toDouble(), price + saved);
    // every new department arrived, each with its own number
    QCOMPARE(f.data().scalar(QStringLiteral("select count(*) from D02")).toInt(), departments + 2 * Rounds);
    // The count of distinct F1 values equals the row count, so no two departments share a number.
    QCOMPARE(
        f.data().scalar(QStringLiteral("select count(*) from (select distinct F1 from D02) as d")).toInt(),
        departments + 2 * Rounds);
}

// When KAVREL_WS_WORKER is set, main returns the worker's exit code before any test runs.
// Otherwise it runs TestConcurrentSave under a QApplication.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString worker = qEnvironmentVariable("KAVREL_WS_WORKER");
    if (!worker.isEmpty()) {
        return workstation(worker.toInt());
    }
    TestConcurrentSave test;
    // The source path is set here as QTEST_MAIN would set it, because main is written by hand.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_concurrentsave.moc"
