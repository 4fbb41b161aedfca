/*
 * Tests the browser's record actions. BuildOpenRequest turns a table and a grid row into an open,
 * a message or no action, with an edit request string, a window name and the edit mode to use.
 * GridMenuFor chooses the context menu entries for a table, key and emptiness. ReportRequestFor
 * and ScaleConfigTable build report and scale requests. CopyRecord, CopyFormat, DeleteRecord,
 * MoveArt and CheckArt change data. Each test that changes data builds its own BrowserFixture and
 * works on f.data(). Table-driven tests pair a _data function listing rows with a test function
 * that fetches each column by name.
 */
#include "BrowserFixture.h"

#include "datastore/Recordset.h"
#include "editing/RecordActions.h"
#include "maintenance/TableReset.h"
#include "shell/Helpers.h"
#include "shell/Texts.h"

#include <QtTest>

using namespace kavrel;
using namespace kavrel::editing;
using datastore::RecordsetType;

// The enum must be a registered metatype before QTest::addColumn and QFETCH can carry it as a
// column.
Q_DECLARE_METATYPE(kavrel::editing::OpenRequest::Action)

class TestRecordActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_state.makeCurrent(); }
    void openRequest_data();
    void openRequest();
    void gridMenu_data();
    void gridMenu();
    void reportRequest();
    void scaleConfiguration();
    void copyArticle();
    void copiedArticleReachesTheKeyboardLikeASave();
    void copyArticleNeverOverwrites_data();
    void copyArticleNeverOverwrites();
    void copyRecipeAndNote_data();
    void copyRecipeAndNote();
    void copyLabelFormat();
    void deleteArticleAndLogo();
    void moveArticles_data();
    void moveArticles();
    void flagTable();

private:
    shell::AppState m_state;
};

void TestRecordActions::openRequest_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<int>("editMode");
    QTest::addColumn<OpenRequest::Action>("action");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("text");
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("modeAfter");

    using A = OpenRequest::Action;
    // The test passes 2 and "   T" to BuildOpenRequest, so an opened record reads "table;key;2;;;
    // T". For a new record (editMode 1) the key and the 2 drop out, giving "D05;;;;   T", and
    // modeAfter stays 1.
    QTest::newRow("article") << "D05" << QVariantList { 12, "Salami" } << -1 << A::Open << "D05;12;2;;;   T"
                             << 0 << "Form2" << 0;
    // The double key 7.0 is written as "7", with no ".0".
    QTest::newRow("article D55 double key")
        << "D55" << QVariantList { 7.0, "x" } << 0 << A::Open << "D55;7;2;;;   T" << 0 << "Form2" << 0;
    // Formats, payments and logos are paired: D14 key 20 only gives message 4694 with no window
    // and mode -1, while key 21 opens frmLabel. Payment 5 against 6 and logo 10 against 11 follow
    // the same pattern.
    QTest::newRow("internal format") << "D14" << QVariantList { 20, "F" } << -1 << A::Message << "" << 4694
                                     << "" << -1;
    QTest::newRow("format 21") << "D14" << QVariantList { 21, "F" } << -1 << A::Open << "D14;21;2;;;   T" << 0
                               << "frmLabel" << 0;
    QTest::newRow("payment 5") << "D26" << QVariantList { 5 } << -1 << A::Message << "" << 3113 << "" << -1;
    QTest::newRow("payment 6") << "D26" << QVariantList { 6 } << 0 << A::Open << "D26;6;2;;;   T" << 0
                               << "Form2" << 0;
    QTest::newRow("internal logo") << "D20" << QVariantList { 10 } << -1 << A::Message << "" << 4618 << ""
                                   << -1;
    QTest::newRow("logo 11") << "D20" << QVariantList { 11 } << -1 << A::Open << "D20;11;2;;;   T" << 0
                             << "frmLogo" << 0;
    // D25 takes its key from the fifth column (44), not the first. When that column is null there
    // is no action at all.
    QTest::newRow("receipt format") << "D25" << QVariantList { 1, 2, 3, "x", 44 } << -1 << A::Open
                                    << "D25;44;;;;   T" << 0 << "Form2" << 0;
    QTest::newRow("receipt format without id")
        << "D25" << QVariantList { 1, 2, 3, "x", QVariant() } << -1 << A::None << "" << 0 << "" << -1;
    // D28 takes its key from the fourth column, 9.
    QTest::newRow("D28") << "D28" << QVariantList { 1, 2, 3, 9 } << -1 << A::Open << "D28;9;;;;   T" << 0
                         << "Form2" << 0;
    // D16 puts its second column, 5, where the other tables put the passed 2.
    QTest::newRow("label field") << "D16" << QVariantList { 22, 5 } << -1 << A::Open << "D16;22;5;;;   T" << 0
                                 << "Form2" << 0;
    // A D01 report row becomes "P01;name;", built from its third and second columns, and opens
    // frmBerichtA.
    QTest::newRow("report list") << "D01" << QVariantList { 1, "Artikel per Zeitraum", "P01" } << -1
                                 << A::Open << "P01;Artikel per Zeitraum;" << 0 << "frmBerichtA" << 0;
    QTest::newRow("keyboard") << "D91" << QVariantList { 1 } << -1 << A::Open << "D91;1;2;;;   T" << 0
                              << "frmKeyboard" << 0;
    // An empty key string gives no action and no window.
    QTest::newRow("empty key") << "D02" << QVariantList { "" } << -1 << A::None << "" << 0 << "" << -1;
    QTest::newRow("new article") << "D05" << QVariantList { 12 } << 1 << A::Open << "D05;;;;   T" << 0
                                 << "Form2" << 1;
    QTest::newRow("new logo") << "D20" << QVariantList { 50 } << 1 << A::Open << "D20;;;;   T" << 0
                              << "frmLogo" << 1;
    // A new record needs no grid row: the empty list still opens Form2 in mode 1.
    QTest::newRow("new without row") << "D08" << QVariantList {} << 1 << A::Open << "D08;;;;   T" << 0
                                     << "Form2" << 1;
}

void TestRecordActions::openRequest()
{
    QFETCH(QString, table);
    QFETCH(QVariantList, row);
    QFETCH(int, editMode);
    QFETCH(OpenRequest::Action, action);
    QFETCH(QString, request);
    QFETCH(int, text);
    QFETCH(QString, window);
    QFETCH(int, modeAfter);
    const OpenRequest r = BuildOpenRequest(table, row, 2, QStringLiteral("   T"), editMode);
    QCOMPARE(r.action, action);
    QCOMPARE(r.editRequest, request);
    QCOMPARE(r.textNumber, text);
    QCOMPARE(r.window, window);
    QCOMPARE(r.editMode, modeAfter);
}

void TestRecordActions::gridMenu_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("entries"); // s how, n ew, d elete, p rint, c opy, m ove, k onfig
    // In these rows the move entry (m) appears only where empty is true. Only WAG gets the config
    // entry (k).
    QTest::newRow("scales") << "WAG" << QVariant(1) << false << "sndpck";
    QTest::newRow("articles") << "D05" << QVariant(1) << false << "sndpc";
    QTest::newRow("articles empty") << "D55" << QVariant(1) << true << "sndpcm";
    QTest::newRow("no row, empty table") << "D05" << QVariant() << true << "snm";
    // With no row selected on a table that has rows, the menu is empty.
    QTest::newRow("no row") << "D05" << QVariant() << false << "";
    // Logo 10 and format 20 get no menu at all, while 11 and 21 do.
    QTest::newRow("internal logo") << "D20" << QVariant(10) << false << "";
    QTest::newRow("logo") << "D20" << QVariant(11) << false << "snd";
    QTest::newRow("recipes") << "D30" << QVariant(1) << false << "snpc";
    QTest::newRow("notes") << "D31" << QVariant(1) << false << "snpc";
    QTest::newRow("D08") << "D08" << QVariant(1) << false << "snc";
    QTest::newRow("keyboards") << "D91" << QVariant(1) << false << "sn";
    QTest::newRow("ingredients") << "D99" << QVariant(1) << false << "sp";
    QTest::newRow("label texts") << "D02" << QVariant(1) << false << "sp";
    QTest::newRow("internal format") << "D14" << QVariant(20) << false << "";
    QTest::newRow("format") << "D14" << QVariant(21) << false << "spc";
    QTest::newRow("others") << "D12" << QVariant(1) << false << "s";
}

void TestRecordActions::gridMenu()
{
    QFETCH(QString, table);
    QFETCH(QVariant, key);
    QFETCH(bool, empty);
    QFETCH(QString, entries);
    const GridMenu m = GridMenuFor(table, key, empty);
    QString got;
    // The letters are appended in a fixed order, so entries must list them in the order s, n, d,
    // p, c, m, k.
    if (m.show) {
        got += QLatin1Char('s');
    }
    if (m.newEntry) {
        got += QLatin1Char('n');
    }
    if (m.del) {
        got += QLatin1Char('d');
    }
    if (m.print) {
        got += QLatin1Char('p');
    }
    if (m.copy) {
        got += QLatin1Char('c');
    }
    if (m.move) {
        got += QLatin1Char('m');
    }
    if (m.config) {
        got += QLatin1Char('k');
    }
    QCOMPARE(got, entries);
}

void TestRecordActions::reportRequest()
{
    // GetField counts fields from 1 here. The D05 request starts with S001 and carries text 2650
    // in its fourth field, the same "code;;;title" shape the WAG and D02 requests below show in
    // full.
    const QString r = ReportRequestFor(QStringLiteral("D05"));
    QCOMPARE(shell::GetField(r, QStringLiteral(";"), 1), QStringLiteral("S001"));
    QCOMPARE(shell::GetField(r, QStringLiteral(";"), 4), shell::GetResText(2650));
    QCOMPARE(ReportRequestFor(QStringLiteral("WAG")), QStringLiteral("WAG;;;") + shell::GetResText(2688));
    QCOMPARE(ReportRequestFor(QStringLiteral("D02")), QStringLiteral("S006;;;") + shell::GetResText(2171));
    // D55 has no report, so its request is empty.
    QVERIFY(ReportRequestFor(QStringLiteral("D55")).isEmpty());
}

void TestRecordActions::scaleConfiguration()
{
    testsupport::BrowserFixture f;
    // Scale 1 maps to W500. An unknown scale number and a null key both give an empty table name.
    QCOMPARE(ScaleConfigTable(f.sys(), 1), QStringLiteral("W500"));
    QVERIFY(ScaleConfigTable(f.sys(), 77).isEmpty());
    QVERIFY(ScaleConfigTable(f.sys(), QVariant()).isEmpty());
    // ScaleConfigRequest joins table, key, 2 and title in the same shape as an edit request.
    QCOMPARE(ScaleConfigRequest(QStringLiteral("W500"), QStringLiteral("1"), QStringLiteral("   Waagen")),
        QStringLiteral("W500;1;2;;;   Waagen"));
}

void TestRecordActions::copyArticle()
{
    testsupport::BrowserFixture f;
    const QDateTime now(QDate(2025, 2, 3), QTime(4, 5, 6));
    QCOMPARE(ArticleTypeOf(f.data(), QStringLiteral("D05"), 10), 1); // F5, not the grid's section column
    // Arguments are table, source 2, target 30, the article type picked in the dialog (1), and the
    // change time.
    QCOMPARE(CopyRecord(f.data(), QStringLiteral("D05"), 2, 30, 1, now), CopyResult::Copied);
    auto from
        = f.data().openRecordset(QStringLiteral("select * from D05 where F1=2"), RecordsetType::Snapshot);
    auto to
        = f.data().openRecordset(QStringLiteral("select * from D05 where F1=30"), RecordsetType::Snapshot);
    QVERIFY(!to->eof());
    QVERIFY(from->value(QStringLiteral("F6")).toInt() != 0); // a section to keep
    // every field but the number and the type chosen in the dialog, the section too
    for (int p = 1; p < 31; ++p) {
        if (p == 4) {
            continue;
        }
        QCOMPARE(to->value(p), from->value(p));
    }
    QCOMPARE(to->value(QStringLiteral("F5")).toInt(), 1);
    // The copy is marked Update=1 and dated and signed on the row, and the D05 entry in UPD reads
    // -1 afterwards.
    QCOMPARE(to->value(QStringLiteral("Update")).toInt(), 1);
    QCOMPARE(to->value(QStringLiteral("ChangeDate")).toDate(), now.date());
    QCOMPARE(to->value(QStringLiteral("ChangeUser")).toString(), QStringLiteral("KAVREL"));
    QCOMPARE(f.data().scalar(QStringLiteral("select F2 from UPD where F1='D05'")).toInt(), -1);

    // D55 keeps its type in F6 and its price in F5
    f.data().execute(QStringLiteral("insert into D55 (F1, F2, F5, F6, F7) values (5, 'Wurst', 2.5, 0, 3)"));
    // In D55 the type is read from F6, giving 0 here. Copying with type 1 writes F6=1 and keeps
    // the price in F5 and the section in F7.
    QCOMPARE(ArticleTypeOf(f.data(), QStringLiteral("D55"), 5), 0);
    QCOMPARE(CopyRecord(f.data(), QStringLiteral("D55"), 5, 6, 1, now), CopyResult::Copied);
    auto d55
        = f.data().openRecordset(QStringLiteral("select * from D55 where F1=6"), RecordsetType::Snapshot);
    QCOMPARE(d55->value(QStringLiteral("F2")).toString(), QStringLiteral("Wurst"));
    QCOMPARE(d55->value(QStringLiteral("F5")).toDouble(), 2.5);
    QCOMPARE(d55->value(QStringLiteral("F6")).toInt(), 1);
    QCOMPARE(d55->value(QStringLiteral("F7")).toInt(), 3); // its section
}

void TestRecordActions::copiedArticleReachesTheKeyboardLikeASave()
{
    testsupport::BrowserFixture f;
    // the scales get a new article only with the keys that name it
    f.data().execute(QStringLiteral("delete from UPD"));
    // With the system database passed as last argument, D01 is flagged in UPD too, not only D05.
    QCOMPARE(CopyRecord(f.data(), QStringLiteral("D05"), 2, 31, 1, QDateTime::currentDateTime(), &f.sys()),
        CopyResult::Copied);
    QCOMPARE(f.data().scalar(QStringLiteral("select F2 from UPD where F1='D05'")).toInt(), -1);
    QCOMPARE(f.data().scalar(QStringLiteral("select F2 from UPD where F1='D01'")).toInt(), -1);
}

void TestRecordActions::copyArticleNeverOverwrites_data()
{
    QTest::addColumn<qint64>("source");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<CopyResult>("result");
    // Copying 5 onto the existing 4 is refused, as is copying from 6, which the fixture lacks. A
    // zero on either side gives NoNumbers before any lookup.
    QTest::newRow("target exists") << qint64(5) << qint64(4) << CopyResult::TargetExists;
    QTest::newRow("source missing") << qint64(6) << qint64(7) << CopyResult::SourceMissing;
    QTest::newRow("no target") << qint64(5) << qint64(0) << CopyResult::NoNumbers;
    QTest::newRow("no source") << qint64(0) << qint64(7) << CopyResult::NoNumbers;
}

void TestRecordActions::copyArticleNeverOverwrites()
{
    QFETCH(qint64, source);
    QFETCH(qint64, target);
    QFETCH(CopyResult, result);
    testsupport::BrowserFixture f;
    // Row 4's name and the row count are read before the call, so every refused copy can be shown
    // to leave D05 as it was.
    const QString before = f.data().scalar(QStringLiteral("select F2 from D05 where F1=4")).toString();
    const int count = f.data().scalar(QStringLiteral("select count(*) from D05")).toInt();
    QCOMPARE(CopyRecord(f.data(), QStringLiteral("D05"), source, target, 0), result);
    QCOMPARE(f.data().scalar(QStringLiteral("select count(*) from D05")).toInt(), count);
    QCOMPARE(f.data().scalar(QStringLiteral("select F2 from D05 where F1=4")).toString(), before);
}

void TestRecordActions::copyRecipeAndNote_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("recipe") << "D30";
    QTest::newRow("note") << "D31";
}

void TestRecordActions::copyRecipeAndNote()
{
    QFETCH(QString, table);
    testsupport::BrowserFixture f;
    f.data().execute(QStringLiteral("insert into ") + table
        + QStringLiteral(" (F1, F2, F3, Update) values (3, 'Name', 'Text', 0)"));
    // Recipes and notes have no type to pick, so CopyRecord is called without a type or a time.
    QCOMPARE(CopyTextsFor(table).withType, false);
    QCOMPARE(CopyRecord(f.data(), table, 3, 9), CopyResult::Copied);
    auto rs = f.data().openRecordset(
        QStringLiteral("select * from ") + table + QStringLiteral(" where F1=9"), RecordsetType::Snapshot);
    QCOMPARE(rs->value(1).toString(), QStringLiteral("Name"));
    QCOMPARE(rs->value(2).toString(), QStringLiteral("Text"));
    // The source row was inserted with Update 0, yet the copy carries Update 1.
    QCOMPARE(rs->value(QStringLiteral("Update")).toInt(), 1);
    // A second copy to 9 finds the row the first one made and returns TargetExists.
    QCOMPARE(CopyRecord(f.data(), table, 3, 9), CopyResult::TargetExists);
}

void TestRecordActions::copyLabelFormat()
{
    testsupport::BrowserFixture f;
    auto& db = f.data();
    maintenance::FillDefaultRecords(db, maintenance::ResetToDefaults, QStringLiteral("D14"));
    db.execute(QStringLiteral("update D14 set F2='Quelle', F3=400, F4=300 where F1=21"));
    db.execute(QStringLiteral("update D14 set F2='Ziel', F3=1, F4=2 where F1=22"));
    // Format 21 gets fields 1 to 3 with text numbers 4528 to 4530, F8 (position 7) set to 1 and F9
    // (position 8) set to 7.
    for (int field = 1; field <= 3; ++field) {
        db.execute(QStringLiteral("insert into D16 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10) values (21, ?, "
                                  "?, 10, 20, 1, 5, 1, 7, 3)"),
            { field, 4527 + field });
    }
    // A stray field 9 on format 22 checks that the copy removes the target's old fields:
    // afterwards no F2=9 row is left.
    db.execute(QStringLiteral("insert into D16 (F1, F2, F3) values (22, 9, 4530)"));
    // Format 21 has 29 targets starting at 22, and format 30 is not among its own targets.
    QCOMPARE(FormatTargets(21).first(), 22);
    QCOMPARE(FormatTargets(21).size(), 29);
    QVERIFY(!FormatTargets(30).contains(30));

    // CopyFormat copies the D16 rows and the D14 sizes F3 and F4 from 21 to 22, but 22 keeps its
    // own name in F2. Format 21 keeps its three rows.
    CopyFormat(db, 21, 22);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from D16 where F1=22")).toInt(), 3);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from D16 where F1=22 and F2=9")).toInt(), 0);
    auto rs = db.openRecordset(
        QStringLiteral("select * from D16 where F1=22 order by +F2"), RecordsetType::Snapshot);
    // Rows are sorted by F2, so the first row is field 1 with text number 4528.
    QCOMPARE(rs->value(1).toInt(), 1);
    QCOMPARE(rs->value(2).toInt(), 4528);
    QCOMPARE(rs->value(7).toInt(), 1); // position 7 copied
    QCOMPARE(rs->value(8).toInt(), 0); // position 8 cleared
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from D16 where F1=21")).toInt(), 3);
    auto d14 = db.openRecordset(QStringLiteral("select * from D14 where F1=22"), RecordsetType::Snapshot);
    QCOMPARE(d14->value(1).toString(), QStringLiteral("Ziel"));
    QCOMPARE(d14->value(2).toInt(), 400);
    QCOMPARE(d14->value(3).toInt(), 300);
}

void TestRecordActions::deleteArticleAndLogo()
{
    testsupport::BrowserFixture f;
    auto& db = f.data();
    // Deleting article 4 removes its row, and a second delete of the same key returns false.
    QVERIFY(DeleteRecord(db, QStringLiteral("D05"), 4));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from D05 where F1=4")).toInt(), 0);
    QVERIFY(!DeleteRecord(db, QStringLiteral("D05"), 4));

    db.execute(
        QStringLiteral("update D20 set F2='Mein Logo', f3='datei', f4=?, f5=64, f6=16, Update=1 where F1=12"),
        { QByteArray("BM....") });
    // A logo row is not removed: it is reset to the name "Logo 12", with an empty file name and
    // data, zero sizes and Update 0.
    QVERIFY(DeleteRecord(db, QStringLiteral("D20"), 12));
    auto rs = db.openRecordset(QStringLiteral("select * from D20 where F1=12"), RecordsetType::Snapshot);
    QVERIFY(!rs->eof());
    QCOMPARE(rs->value(QStringLiteral("F2")).toString(), QStringLiteral("Logo 12"));
    QCOMPARE(rs->value(QStringLiteral("f3")).toString(), QString());
    QVERIFY(rs->value(QStringLiteral("f4")).toByteArray().isEmpty());
    QCOMPARE(rs->value(QStringLiteral("f5")).toInt(), 0);
    QCOMPARE(rs->value(QStringLiteral("f6")).toInt(), 0);
    QCOMPARE(rs->value(QStringLiteral("Update")).toInt(), 0);
    // Deleting from D99 is refused and the row stays.
    QVERIFY(!DeleteRecord(db, QStringLiteral("D99"), 1));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from D99 where F1=1")).toInt(), 1);
}

void TestRecordActions::moveArticles_data()
{
    QTest::addColumn<QString>("into");
    QTest::newRow("into D05") << "D05";
    QTest::newRow("into D55") << "D55";
}

void TestRecordActions::moveArticles()
{
    QFETCH(QString, into);
    testsupport::BrowserFixture f;
    auto& db = f.data();
    const QString from = into == QLatin1String("D05") ? QStringLiteral("D55") : QStringLiteral("D05");
    // The mapping has one entry per target column. Entry p is the source position copied into
    // target position p, and a negative entry leaves that column empty.
    const QList<int> map = MoveArtMapping(into);
    QCOMPARE(map.size(), db.columns(into).size());
    if (into == QLatin1String("D05")) {
        // For the move into D05, D05 is emptied and two D55 rows are added. Row 8 fills many
        // mapped and unmapped columns, and row 9 has only a number and a name.
        db.execute(QStringLiteral("delete * from D05"));
        db.execute(QStringLiteral("insert into D55 (F1, F2, F3, F4, F5, F6, F7, F25, F26, F36, F42) values "
                                  "(8, 'A', 'B', 'dropped', 1.5, 1, 2, 'L', 'dropped', 'memo', 1)"));
        db.execute(QStringLiteral("insert into D55 (F1, F2) values (9, 'Second')"));
    }
    QVERIFY(db.columns(from).size() > 0);
    const int expected = db.scalar(QStringLiteral("select count(*) from ") + from).toInt();
    // MoveArt returns the number of rows moved, which here equals the source row count.
    QCOMPARE(MoveArt(db, into), expected);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from ") + into).toInt(), expected);
    // position by position, as the mapping says
    auto source = db.openRecordset(
        QStringLiteral("select * from ") + from + QStringLiteral(" order by +F1"), RecordsetType::Snapshot);
    auto target = db.openRecordset(
        QStringLiteral("select * from ") + into + QStringLiteral(" order by +F1"), RecordsetType::Snapshot);
    // Both sides are sorted by F1, so their rows pair up. Values are compared as strings, and
    // mapped positions are checked only below 32.
    for (; !source->eof(); source->moveNext(), target->moveNext()) {
        for (int p = 0; p < map.size(); ++p) {
            if (map.at(p) < 0) {
                QCOMPARE(target->value(p).toString(), QString());
            } else if (p < 32) {
                QCOMPARE(target->value(p).toString(), source->value(map.at(p)).toString());
            }
        }
    }
    if (into == QLatin1String("D05")) {
        auto a = db.openRecordset(QStringLiteral("select * from D05 where F1=8"), RecordsetType::Snapshot);
        QCOMPARE(a->value(QStringLiteral("F4")).toDouble(), 1.5); // D55 position 4 into D05 position 3
        QCOMPARE(a->value(QStringLiteral("F24")).toString(), QStringLiteral("L")); // 24 -> 23
        QCOMPARE(a->value(QStringLiteral("F25")).toString(), QStringLiteral("memo")); // 35 -> 24
        QCOMPARE(a->value(QStringLiteral("F31")).toInt(), 1); // 41 -> 30
    }
    // a second move leaves the articles already there alone
    QCOMPARE(MoveArt(db, into), 0);
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from ") + into).toInt(), expected);
    // CheckArt returns false while the target holds articles and true once it has been emptied.
    QVERIFY(!CheckArt(db, into));
    db.execute(QStringLiteral("delete * from ") + into);
    QVERIFY(CheckArt(db, into));
}

void TestRecordActions::flagTable()
{
    testsupport::BrowserFixture f;
    const QStringList entries = LoadFlagTable(f.data());
    // Flag entries read "number : text". FlagIndexOf gives the list index of flag 1, and 0 for the
    // unknown flag 99.
    QCOMPARE(entries.at(0), QStringLiteral("0 : kg"));
    QCOMPARE(FlagIndexOf(entries, 1), 1);
    QCOMPARE(FlagIndexOf(entries, 99), 0);
    // ColumnText counts columns from 1. It writes 7.0 as "7" and 2.5 as "2.5", and gives an empty
    // string for a null column or one past the end.
    QCOMPARE(ColumnText({ 7.0, QVariant(), 2.5 }, 1), QStringLiteral("7"));
    QCOMPARE(ColumnText({ 7.0, QVariant(), 2.5 }, 2), QString());
    QCOMPARE(ColumnText({ 7.0, QVariant(), 2.5 }, 3), QStringLiteral("2.5"));
    QCOMPARE(ColumnText({ 7.0 }, 4), QString());
}

QTEST_GUILESS_MAIN(TestRecordActions)
#include "tst_recordactions.moc"
