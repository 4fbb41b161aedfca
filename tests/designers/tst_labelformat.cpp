/*
 * Exercises the label format designer's pure geometry helpers and its load, check and save path
 * against a fixture database. Data-driven cases cover the character cell table, field classes by
 * number, field rectangles in twips per rotation and class, and the conversion of drag positions
 * and clamped positions back to dots. The database cases load a format from D14 and its D16 field
 * rows, tick or untick fields, check and save them, then read the tables back. Some cases also
 * compare the transfer's D14 records before and after a save. initTestCase builds the templates
 * once, while init and cleanup give each test, and each data row, a fresh database.
 */
#include "DesignerFixture.h"

#include "datastore/DbError.h"
#include "datastore/Recordset.h"
#include "designers/LabelFormat.h"
#include "shell/Texts.h"
#include "transfer/LabelLogoRecords.h"
#include "transfer/RecordOutput.h"

#include <QtTest>

using namespace kavrel;
using namespace kavrel::designers;

// Registers LabelField as a metatype so the data-driven rows can carry whole fields through
// addColumn and QFETCH.
Q_DECLARE_METATYPE(kavrel::designers::LabelField)

namespace {

// Builds an active field whose parameter counts as set (hasParam true), with a four-character
// sample unless one is given; cases that need no character set clear hasParam afterwards.
LabelField Field(
    int number, int x, int y, int rotation, int param, const QString& sample = QStringLiteral("ABCD"))
{
    LabelField f;
    f.number = number;
    f.active = true;
    f.x = x;
    f.y = y;
    f.rotation = rotation;
    f.param = param;
    f.hasParam = true;
    f.sample = sample;
    return f;
}

// A logo field uses number 44, which fieldClasses places in the logo class; logoWidth and
// logoHeight are dots, so 96 x 40 at scale 10 gives a 960 x 400 twip rectangle.
LabelField Logo(int x, int y, int width, int height, int rotation = 0)
{
    LabelField f = Field(44, x, y, rotation, 11);
    f.logoWidth = width;
    f.logoHeight = height;
    return f;
}

// Takes height before width and stores them in f9 and f10, with the thickness in f11; Box(10, 20,
// 100, 200, 2) at scale 10 therefore yields a rectangle 2000 twips wide and 1000 high.
LabelField Box(int x, int y, int height, int width, int thickness)
{
    LabelField f = Field(158, x, y, 0, 0);
    f.f9 = height;
    f.f10 = width;
    f.f11 = thickness;
    return f;
}

/// The label format records the transfer builds for one format.
QList<QByteArray> FormatRecords(designertest::Databases& db, int format)
{
    // The context points at both fixture databases, so OutputD14 can resolve the selected D14 row;
    // the sink keeps every record written, and the cases below expect two for one format.
    transfer::BuildContext ctx;
    ctx.sysDb = &db.sys();
    ctx.dataDb = &db.data();
    ctx.scaleModel = 3;
    transfer::BlockSink sink;
    auto rs = db.data().openRecordset(
        QStringLiteral("select * from D14 where F1=?"), datastore::RecordsetType::Snapshot, { format });
    transfer::OutputD14(*rs, ctx, sink);
    return sink.records();
}

} // namespace

class TestLabelFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_db.buildTemplates(); }
    void init() { m_db.setUp(); }
    void cleanup() { m_db.tearDown(); }

    void characterCells_data();
    void characterCells();
    void fieldClasses_data();
    void fieldClasses();
    void boxesPerRotationAndClass_data();
    void boxesPerRotationAndClass();
    void dragPositions_data();
    void dragPositions();
    void positionsStayOnTheLabel_data();
    void positionsStayOnTheLabel();

    void newFormatOpensWithTheDefaultSize();
    void saveWritesEveryClassAndKeepsUnknownFields();
    void unchangedFormatSendsTheSameRecords();
    void sixtyFieldsAtMost();
    void valuesOutsideTheirRangesAreRepairedOnLoading();
    void checkRefusesWhatTheWriterWouldRefuse();
    void extraValuesTheRecordCannotCarry_data();
    void extraValuesTheRecordCannotCarry();
    void aFailedSaveWritesNothing();

private:
    // Inserts a raw D16 row as an import would, bypassing the designer; the extra values default
    // to 0 and the row is printed (active 1) unless told otherwise.
    void addField(int format, int field, int x, int y, int rotation, int param, int f9 = 0, int f10 = 0,
        int f11 = 0, int active = 1);
    designertest::Databases m_db;
};

void TestLabelFormat::addField(
    int format, int field, int x, int y, int rotation, int param, int f9, int f10, int f11, int active)
{
    // The column order is format, field, kind text (always 0 here), X, Y, rotation, parameter,
    // active, then f9 to f11; the saved-row strings below follow the same order.
    m_db.data().execute(
        QStringLiteral("insert into D16 (F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11) values "
                       "(?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { format, field, x, y, rotation, param, active, f9, f10, f11 });
}

// Each code maps to a cell width and height in dots, and the row names give the multiple of a base
// cell, e.g. 21 is 2 x 2 cells of 16 x 28, so 32 x 56. Codes 100 and -1 fall outside the table and
// give 0 x 0.
void TestLabelFormat::characterCells_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("0: 12 x 17") << 0 << 12 << 17;
    QTest::newRow("4: 5x5") << 4 << 60 << 85;
    QTest::newRow("14: 2x5") << 14 << 24 << 85;
    QTest::newRow("19: 1x1") << 19 << 12 << 17;
    QTest::newRow("21: 2x2 of 16 x 28") << 21 << 32 << 56;
    QTest::newRow("42: 3x3 of 9 x 14") << 42 << 27 << 42;
    QTest::newRow("43: the exception 27 x 56") << 43 << 27 << 56;
    QTest::newRow("44: the exception 27 x 70") << 44 << 27 << 70;
    QTest::newRow("45: 1x2") << 45 << 9 << 28;
    QTest::newRow("63: 4x4 of 16 x 32") << 63 << 64 << 128;
    QTest::newRow("92: 4x5 of 6 x 9") << 92 << 24 << 45;
    QTest::newRow("99") << 99 << 6 << 9;
    QTest::newRow("100: outside the table") << 100 << 0 << 0;
    QTest::newRow("-1: outside the table") << -1 << 0 << 0;
}

void TestLabelFormat::characterCells()
{
    QFETCH(int, code);
    QFETCH(int, width);
    QFETCH(int, height);
    // The braced CharCell sits in parentheses because QCOMPARE would otherwise split its arguments
    // at the inner comma.
    QCOMPARE(CharCellOf(code), (CharCell { width, height }));
}

void TestLabelFormat::fieldClasses_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("cls");
    for (int n : { 1, 54 }) {
        QTest::addRow("%d barcode", n) << n << int(FieldClass::Barcode);
    }
    for (int n : { 44, 302, 309 }) {
        QTest::addRow("%d logo", n) << n << int(FieldClass::Logo);
    }
    for (int n : { 91, 145, 149 }) {
        QTest::addRow("%d line", n) << n << int(FieldClass::Line);
    }
    QTest::newRow("158 box") << 158 << int(FieldClass::Box);
    // Several text numbers are neighbours of numbers in other classes (53 beside 54, 144 and 150
    // beside 145 and 149, 301 and 310 beside 302 and 309), so a class boundary that is off by one
    // fails here.
    for (int n : { 2, 53, 144, 150, 301, 310, 320 }) {
        QTest::addRow("%d text", n) << n << int(FieldClass::Text);
    }
}

void TestLabelFormat::fieldClasses()
{
    QFETCH(int, field);
    QFETCH(int, cls);
    QCOMPARE(int(FieldClassOf(field)), cls);
}

void TestLabelFormat::boxesPerRotationAndClass_data()
{
    // The scale is twips per dot. Positions are always multiplied by it, e.g. X 10 at scale 10
    // gives 100 twips.
    QTest::addColumn<LabelField>("field");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QRect>("rect");

    // character set 21 is 32 x 56 dots a character: 5 characters are 160 dots wide
    QTest::newRow("text 0°") << Field(3, 10, 20, 0, 21, QStringLiteral("ABCDE")) << 10
                             << QRect(100, 200, 1600, 560);
    // At 90° the width and height swap while the origin stays at the stored position: 1600 x 560
    // becomes 560 x 1600.
    QTest::newRow("text 90°") << Field(3, 10, 20, 1, 21, QStringLiteral("ABCDE")) << 10
                              << QRect(100, 200, 560, 1600);
    // 4 characters of 12 dots: the box ends at X = 200
    QTest::newRow("text 180°") << Field(3, 200, 20, 2, 0) << 10 << QRect(1520, 200, 480, 230);
    // At 270° the box ends at the stored Y: 300 dots is 3000 twips, minus the 480 twip length
    // gives 2520.
    QTest::newRow("text 270°") << Field(3, 10, 300, 3, 0) << 10 << QRect(100, 2520, 230, 480);
    // At scale 7 one 12-dot character is 84 twips wide, and the 230 twip height of character set 0
    // is the same as at scale 10.
    QTest::newRow("text at scale 7") << Field(3, 10, 20, 0, 0, QStringLiteral("A")) << 7
                                     << QRect(70, 140, 84, 230);
    // An empty sample still yields a 100 twip wide box, while a field without a character set has
    // zero width; both keep the 230 twip height.
    QTest::newRow("empty sample") << Field(3, 0, 0, 0, 0, QString()) << 10 << QRect(0, 0, 100, 230);
    LabelField noCode = Field(3, 0, 0, 0, 0);
    noCode.hasParam = false;
    QTest::newRow("no character set") << noCode << 10 << QRect(0, 0, 0, 230);
    // The parameter is the bar height: 10 gives 84 dots, so 840 twips. Parameter 0, as in the
    // rotated rows, gives 54 dots.
    QTest::newRow("barcode height 10 is 84 dots")
        << Field(1, 30, 40, 0, 10) << 10 << QRect(300, 400, 2300, 840);
    QTest::newRow("barcode 90°") << Field(54, 30, 40, 1, 0) << 10 << QRect(300, 400, 540, 2300);
    // At 180° the barcode ends at the stored X: 3000 twips minus its 2300 twip length gives 700.
    QTest::newRow("barcode 180°") << Field(1, 300, 40, 2, 0) << 10 << QRect(700, 400, 2300, 540);
    QTest::newRow("barcode 270°") << Field(1, 30, 300, 3, 0) << 10 << QRect(300, 700, 540, 2300);
    // A logo ignores its rotation (2 here) and keeps its stored origin and its unrotated size.
    QTest::newRow("logo keeps 0°") << Logo(5, 6, 96, 40, 2) << 10 << QRect(50, 60, 960, 400);
    QTest::newRow("logo at scale 7") << Logo(5, 6, 96, 40) << 7 << QRect(35, 42, 672, 280);
    // Line fields are measured like text from their sample, four 12-dot characters by 230 twips,
    // and they turn the same way.
    QTest::newRow("line 0°") << Field(91, 10, 10, 0, 0, QStringLiteral("----")) << 10
                             << QRect(100, 100, 480, 230);
    QTest::newRow("line 270°") << Field(145, 10, 100, 3, 0, QStringLiteral("----")) << 10
                               << QRect(100, 520, 230, 480);
    QTest::newRow("box with its size") << Box(10, 20, 100, 200, 2) << 10 << QRect(100, 200, 2000, 1000);
}

void TestLabelFormat::boxesPerRotationAndClass()
{
    QFETCH(LabelField, field);
    QFETCH(int, scale);
    QFETCH(QRect, rect);
    QCOMPARE(FieldRectTwips(field, scale), rect);
    // GetX and GetY must agree with the rectangle, returning its width and height in twips.
    QCOMPARE(GetX(field, scale), rect.width());
    QCOMPARE(GetY(field, scale), rect.height());
}

void TestLabelFormat::dragPositions_data()
{
    QTest::addColumn<LabelField>("field");
    QTest::addColumn<QPoint>("ghost");
    QTest::addColumn<QPoint>("dots");
    // At 0° and 90° the ghost's top-left corner divided by the scale is the position: 1234 twips
    // gives 123 dots.
    QTest::newRow("0°: twips divided, remainder dropped")
        << Field(3, 0, 0, 0, 0) << QPoint(1234, 567) << QPoint(123, 56);
    QTest::newRow("90°") << Field(3, 0, 0, 1, 0) << QPoint(1234, 567) << QPoint(123, 56);
    // At 180° the stored X is the right end, so the 480 twip box width is added first: (1000 +
    // 480) / 10 = 148.
    QTest::newRow("180°: plus the box width") << Field(3, 0, 0, 2, 0) << QPoint(1000, 500) << QPoint(148, 50);
    // At 270° the stored Y is the bottom end: (500 + 480) / 10 = 98.
    QTest::newRow("270°: to the bottom edge") << Field(3, 0, 0, 3, 0) << QPoint(1000, 500) << QPoint(100, 98);
    QTest::newRow("logo") << Logo(0, 0, 96, 40) << QPoint(999, 15) << QPoint(99, 1);
    // Negative twips round down rather than toward zero: -25 gives -3 and -5 gives -1, where
    // truncating division would give -2 and 0.
    QTest::newRow("left of the outline") << Field(3, 0, 0, 0, 0) << QPoint(-25, -5) << QPoint(-3, -1);
}

void TestLabelFormat::dragPositions()
{
    QFETCH(LabelField, field);
    QFETCH(QPoint, ghost);
    QFETCH(QPoint, dots);
    QCOMPARE(DragPosition(field, ghost, 10), dots);
}

void TestLabelFormat::positionsStayOnTheLabel_data()
{
    QTest::addColumn<LabelField>("field");
    QTest::addColumn<QPoint>("dots");
    QTest::addColumn<QPoint>("kept");
    QTest::newRow("0° negative") << Field(3, 0, 0, 0, 0) << QPoint(-3, -1) << QPoint(0, 0);
    // The label is 432 x 608 dots, and a position beyond it is pulled back to the size itself, not
    // to the size minus the box.
    QTest::newRow("0° beyond the size") << Field(3, 0, 0, 0, 0) << QPoint(500, 700) << QPoint(432, 608);
    QTest::newRow("90° negative") << Field(3, 0, 0, 1, 0) << QPoint(-3, 5) << QPoint(0, 5);
    // A 180° field's X is its right end, so the smallest allowed X is the box width, four 12-dot
    // characters = 48.
    QTest::newRow("180° negative: the box starts at the outline")
        << Field(3, 0, 0, 2, 0) << QPoint(-3, 10) << QPoint(48, 10);
    QTest::newRow("180° box past the left edge") << Field(3, 0, 0, 2, 0) << QPoint(20, 10) << QPoint(48, 10);
    QTest::newRow("180° inside") << Field(3, 0, 0, 2, 0) << QPoint(200, 10) << QPoint(200, 10);
    // At 270° the text's width across the label is its character height, 23 dots for set 0, so X
    // cannot go below 23. Y cannot go below the 48-dot length.
    QTest::newRow("270° negative X: the character height")
        << Field(3, 0, 0, 3, 0) << QPoint(-3, 100) << QPoint(23, 100);
    QTest::newRow("270° box above the top") << Field(3, 0, 0, 3, 0) << QPoint(5, 10) << QPoint(5, 48);
    // A 270° barcode's width across the label is its bar height, 84 dots for parameter 10.
    QTest::newRow("barcode 270° negative X: the bar height")
        << Field(1, 0, 0, 3, 10) << QPoint(-1, 300) << QPoint(84, 300);
    QTest::newRow("logo negative") << Logo(0, 0, 96, 40) << QPoint(-5, -5) << QPoint(0, 0);
    // Unlike text, a 270° line is held only at 0 on the X axis.
    QTest::newRow("line 270° negative X") << Field(91, 0, 0, 3, 0) << QPoint(-5, 100) << QPoint(0, 100);
}

void TestLabelFormat::positionsStayOnTheLabel()
{
    QFETCH(LabelField, field);
    QFETCH(QPoint, dots);
    QFETCH(QPoint, kept);
    QCOMPARE(ClampPosition(field, dots, 432, 608, 10), kept);
}

void TestLabelFormat::newFormatOpensWithTheDefaultSize()
{
    // Format 21 exists in the template with the default 432 x 608 dot size, for which LabelScale
    // gives 10 twips per dot.
    const LabelFormat format = LoadLabelFormat(m_db.data(), m_db.sys(), 21);
    QVERIFY(format.hasRecord);
    QCOMPARE(format.width, 432);
    QCOMPARE(format.height, 608);
    QCOMPARE(LabelScale(format.height), 10);
    QCOMPARE(format.activeCount(), 0);
    // listOrder lists every catalogue field and begins with field 1, whose sample and kind text
    // come from the catalogue, not from D16.
    QVERIFY(format.listOrder.size() >= 300);
    QCOMPARE(format.listOrder.first(), 1);
    QCOMPARE(format.field(1).sample, QStringLiteral("2012345123456"));
    QCOMPARE(format.field(1).kindText, 4527);
    // FieldListText pads the number to three digits; a kind text of 0 shows "?" instead of a
    // resource text.
    QCOMPARE(FieldListText({ 1, QString(), 4527 }), QStringLiteral("001 ") + shell::GetResText(4527));
    QCOMPARE(FieldListText({ 7, QString(), 0 }), QStringLiteral("007 ?"));
    // A taller label gets a smaller scale: 800 dots gives 7, while 700 and 608 still give 10.
    QCOMPARE(LabelScale(800), 7);
    QCOMPARE(LabelScale(700), 10);

    // a format without a record takes the default size as well
    m_db.data().execute(QStringLiteral("delete * from D14 where F1=22"));
    // Without a D14 row, hasRecord is false but the default size is still filled in.
    const LabelFormat missing = LoadLabelFormat(m_db.data(), m_db.sys(), 22);
    QVERIFY(!missing.hasRecord);
    QCOMPARE(missing.width, 432);
    QCOMPARE(missing.height, 608);
}

void TestLabelFormat::saveWritesEveryClassAndKeepsUnknownFields()
{
    // an imported row of a field the catalogue does not list
    addField(21, 400, 1, 2, 0, 5);
    // Field 400 is printed but unknown to the catalogue, so it is counted in keptActive rather
    // than shown as a field. Field 3 is a known row that the test unticks.
    addField(21, 3, 9, 9, 0, 0);
    LabelFormat format = LoadLabelFormat(m_db.data(), m_db.sys(), 21);
    QCOMPARE(format.keptActive, 1);
    QVERIFY(format.field(3).active);
    format.untick(3);
    // The name is sixteen characters and D14 keeps only the first twelve, "Fünfzehn Zei".
    format.name = QStringLiteral("Fünfzehn Zeichen");
    format.width = 400;
    format.height = 800;
    // tick takes the field number and its parameter and reports whether the field could be ticked.
    QVERIFY(format.tick(5, 21));
    format.field(5).x = 10;
    format.field(5).y = 20;
    format.field(5).rotation = 1;
    QVERIFY(format.tick(1, 10));
    format.field(1).x = 300;
    format.field(1).y = 50;
    format.field(1).rotation = 2;
    QVERIFY(format.tick(44, 12));
    QVERIFY(format.tick(91, 0));
    format.field(91).f9 = 3;
    format.field(91).rotation = 3;
    format.field(91).y = 100;
    QVERIFY(format.tick(158, 0));
    format.field(158).f9 = 100;
    format.field(158).f10 = 200;
    format.field(158).f11 = 2;
    // An empty string from CheckLabelFormat means the format may be saved; 400 x 800 passes
    // because the check limits the width and only rejects a height outside its range, such as -1.
    QCOMPARE(CheckLabelFormat(format), QString());
    SaveLabelFormat(m_db.data(), format);

    QCOMPARE(m_db.value(QStringLiteral("select F2 from D14 where F1=21")).toString(),
        QStringLiteral("Fünfzehn Zei"));
    QCOMPARE(m_db.value(QStringLiteral("select F3 from D14 where F1=21")).toInt(), 400);
    QCOMPARE(m_db.value(QStringLiteral("select F4 from D14 where F1=21")).toInt(), 800);
    // Saving sets the D14 row's Update flag to 1.
    QCOMPARE(m_db.value(QStringLiteral("select [Update] from D14 where F1=21")).toInt(), 1);

    QStringList rows;
    auto rs = m_db.data().openRecordset(
        QStringLiteral("select * from D16 where F1=21 order by +F2"), datastore::RecordsetType::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < 11; ++i) {
            values << rs->value(i).toString();
        }
        rows << values.join(QLatin1Char(','));
    }
    const int kindOf5 = format.field(5).kindText;
    // Each saved row holds the catalogue kind text in F3 (4527 for field 1), while the unknown
    // field 400 keeps its imported row with F3 0. Field 3's row is gone after being unticked.
    QCOMPARE(rows,
        QStringList({ QStringLiteral("21,1,4527,300,50,2,10,1,0,0,0"),
            QStringLiteral("21,5,%1,10,20,1,21,1,0,0,0").arg(kindOf5),
            QStringLiteral("21,44,%1,0,0,0,12,1,0,0,0").arg(format.field(44).kindText),
            QStringLiteral("21,91,%1,0,100,3,0,1,3,0,0").arg(format.field(91).kindText),
            QStringLiteral("21,158,%1,0,0,0,0,1,100,200,2").arg(format.field(158).kindText),
            QStringLiteral("21,400,0,1,2,0,5,1,0,0,0") }));

    // opened again, it is the same format
    const LabelFormat again = LoadLabelFormat(m_db.data(), m_db.sys(), 21);
    // Loading again must return the position, rotation, parameter and extra values of every ticked
    // field.
    for (const int n : { 1, 5, 44, 91, 158 }) {
        const LabelField& a = again.field(n);
        const LabelField& b = format.field(n);
        QVERIFY2(a.active && a.x == b.x && a.y == b.y && a.rotation == b.rotation && a.param == b.param
                && a.f9 == b.f9 && a.f10 == b.f10 && a.f11 == b.f11,
            qPrintable(QString::number(n)));
    }
    QVERIFY(!again.field(3).active);
    // Six active fields: the five ticked ones plus the kept field 400.
    QCOMPARE(again.activeCount(), 6);

    // unticking everything leaves only the rows the designer does not know
    for (const int n : { 1, 5, 44, 91, 158 }) {
        format.untick(n);
    }
    SaveLabelFormat(m_db.data(), format);
    // Only the row for field 400 remains, because the designer never deletes rows it does not
    // show.
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D16 where F1=21")).toInt(), 1);
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D16 where F1=21")).toInt(), 400);
}

void TestLabelFormat::unchangedFormatSendsTheSameRecords()
{
    // Covers every class, including an inactive field 7, to show that loading then saving does not
    // change what the transfer sends.
    m_db.data().execute(QStringLiteral("update D14 set F3=400, F4=500 where F1=23"));
    addField(23, 1, 30, 40, 1, 10);
    addField(23, 5, 200, 200, 2, 21);
    addField(23, 44, 8, 16, 0, 11);
    addField(23, 91, 0, 300, 3, 0, 4);
    addField(23, 158, 5, 6, 0, 0, 100, 200, 3);
    addField(23, 7, 1, 1, 0, 2, 0, 0, 0, 0); // not printed
    const QList<QByteArray> before = FormatRecords(m_db, 23);
    // Six D16 rows yield two transfer records for the format.
    QCOMPARE(before.size(), 2);
    SaveLabelFormat(m_db.data(), LoadLabelFormat(m_db.data(), m_db.sys(), 23));
    QCOMPARE(FormatRecords(m_db, 23), before);
}

void TestLabelFormat::sixtyFieldsAtMost()
{
    // Because field 400 is printed it counts toward the limit, so 59 ticks reach the maximum of 60
    // active fields.
    addField(21, 400, 0, 0, 0, 0); // printed, unknown to the catalogue: it counts
    LabelFormat format = LoadLabelFormat(m_db.data(), m_db.sys(), 21);
    int ticked = 0;
    for (const int n : std::as_const(format.listOrder)) {
        if (ticked == 59) {
            break;
        }
        QVERIFY(format.tick(n, 0));
        ++ticked;
    }
    QCOMPARE(format.activeCount(), 60);
    // At 60, canTick is false, and tick on the next entry in the list returns false and leaves the
    // field unticked.
    QVERIFY(!format.canTick());
    const int next = format.listOrder.at(59);
    QVERIFY(!format.tick(next, 0));
    QVERIFY(!format.field(next).active);
    QCOMPARE(CheckLabelFormat(format), QString());
    // Raising keptActive to 2 makes 61 active fields, which the check refuses with text 4751.
    format.keptActive = 2;
    QCOMPARE(CheckLabelFormat(format), shell::GetResText(4751));
}

void TestLabelFormat::valuesOutsideTheirRangesAreRepairedOnLoading()
{
    // Width 900 is above the largest width the check accepts (480, since 481 is refused below),
    // and height -5 is negative.
    m_db.data().execute(QStringLiteral("update D14 set F3=900, F4=-5 where F1=24"));
    addField(24, 3, 10, 10, 7, 150); // rotation and character set outside their tables
    addField(24, 4, -20, 10, 2, 0); // left of the label at 180°
    addField(24, 1, 10, 10, 0, 45); // barcode height above 30
    addField(24, 6, 10, 10, 0, 0); // fine
    const LabelFormat format = LoadLabelFormat(m_db.data(), m_db.sys(), 24);
    QVERIFY(format.sizeRepaired);
    // An oversized width is cut to 480, while an invalid height falls back to the default 608.
    QCOMPARE(format.width, 480);
    QCOMPARE(format.height, 608);
    // repaired lists the numbers of changed fields in ascending order; field 6 had valid values
    // and is absent.
    QCOMPARE(format.repaired, QList<int>({ 1, 3, 4 }));
    QCOMPARE(format.field(3).rotation, 0);
    QCOMPARE(format.field(3).param, 0);
    // A 180° field left of the label is moved so its X equals its box width in dots, as
    // ClampPosition does.
    QCOMPARE(format.field(4).x, GetX(format.field(4), 10) / 10);
    // A barcode height of 45 is cut to 30.
    QCOMPARE(format.field(1).param, 30);
    QCOMPARE(CheckLabelFormat(format), QString());
}

void TestLabelFormat::checkRefusesWhatTheWriterWouldRefuse()
{
    LabelFormat format = LoadLabelFormat(m_db.data(), m_db.sys(), 21);
    // The check refuses a width of 481 and a height of -1 with text 4753, which takes the width
    // and height.
    format.width = 481;
    QCOMPARE(CheckLabelFormat(format), shell::GetResText(4753).arg(481).arg(608));
    format.width = 432;
    format.height = -1;
    QCOMPARE(CheckLabelFormat(format), shell::GetResText(4753).arg(432).arg(-1));
    format.height = 608;
    // A rotation outside 0 to 3 or a character set of 100 is refused with text 4752, which names
    // the field number.
    QVERIFY(format.tick(3, 0));
    format.field(3).rotation = 4;
    QCOMPARE(CheckLabelFormat(format), shell::GetResText(4752).arg(QStringLiteral("3")));
    format.field(3).rotation = 0;
    format.field(3).param = 100;
    QCOMPARE(CheckLabelFormat(format), shell::GetResText(4752).arg(QStringLiteral("3")));
}

void TestLabelFormat::extraValuesTheRecordCannotCarry_data()
{
    // field, f9, f10, f11 -> the refusal's text and its values ("" = saved and sent)
    QTest::addColumn<int>("field");
    // In refused rows, values[0] is a resource text number naming the offending value and the next
    // two are the given value and its largest allowed one. For text 3851 the values are the box
    // width and height, then the label width and height.
    QTest::addColumn<int>("f9");
    QTest::addColumn<int>("f10");
    QTest::addColumn<int>("f11");
    QTest::addColumn<int>("text");
    QTest::addColumn<QList<int>>("values");
    // A box may fill the whole 432 x 608 label with thickness 99; the limits are 999 for width,
    // 9999 for height and 99 for thickness.
    QTest::newRow("box at its widest") << 158 << 608 << 432 << 99 << 0 << QList<int> {};
    QTest::newRow("box width 1500") << 158 << 100 << 1500 << 2 << 3850 << QList<int> { 2052, 1500, 999 };
    QTest::newRow("box height 10000") << 158 << 10000 << 100 << 2 << 3850 << QList<int> { 2053, 10000, 9999 };
    QTest::newRow("box thickness 150") << 158 << 100 << 100 << 150 << 3850 << QList<int> { 4765, 150, 99 };
    // A 700-dot height at Y 0 runs past the 608-dot label even though it is within 9999, so the
    // check uses the separate text 3851.
    QTest::newRow("box past the edge") << 158 << 700 << 100 << 2 << 3851 << QList<int> { 100, 700, 432, 608 };
    // Line fields keep their thickness in f9, limited to 999, and share the thickness text 4765
    // with boxes.
    QTest::newRow("line thickness 999") << 91 << 999 << 0 << 0 << 0 << QList<int> {};
    QTest::newRow("line thickness 1000") << 145 << 1000 << 0 << 0 << 3850 << QList<int> { 4765, 1000, 999 };
}

void TestLabelFormat::extraValuesTheRecordCannotCarry()
{
    QFETCH(int, field);
    QFETCH(int, f9);
    QFETCH(int, f10);
    QFETCH(int, f11);
    QFETCH(int, text);
    QFETCH(QList<int>, values);
    LabelFormat format = LoadLabelFormat(m_db.data(), m_db.sys(), 21);
    QVERIFY(format.tick(field, 0));
    LabelField& f = format.field(field);
    f.f9 = f9;
    f.f10 = f10;
    f.f11 = f11;
    // Refusals name the field by its number followed by its kind text.
    const QString name = QStringLiteral("%1 %2").arg(field).arg(shell::GetResText(f.kindText));
    QString expected;
    if (text == 3850) {
        expected
            = shell::GetResText(3850).arg(name, shell::GetResText(values[0])).arg(values[1]).arg(values[2]);
    } else if (text == 3851) {
        expected
            = shell::GetResText(3851).arg(name).arg(values[0]).arg(values[1]).arg(values[2]).arg(values[3]);
    }
    QCOMPARE(CheckLabelFormat(format), expected);
    // Each passing case is also saved and sent: the second transfer record must hold the field
    // number.
    if (expected.isEmpty()) {
        // what the designer lets through reaches the scale
        SaveLabelFormat(m_db.data(), format);
        const QList<QByteArray> records = FormatRecords(m_db, 21);
        QCOMPARE(records.size(), 2);
        QVERIFY(records[1].contains(QByteArray::number(field)));
    }
}

void TestLabelFormat::aFailedSaveWritesNothing()
{
    // Before the save, D16 holds only field 3's row. The save must remove it and append rows for
    // fields 5 and 6 in that order.
    addField(21, 3, 9, 9, 0, 0);
    LabelFormat format = LoadLabelFormat(m_db.data(), m_db.sys(), 21);
    format.name = QStringLiteral("Neu");
    format.untick(3);
    QVERIFY(format.tick(5, 0));
    QVERIFY(format.tick(6, 0));
    // the second row appended fails
    QVERIFY(
        designertest::InjectInsertFailure(m_db.data(), QStringLiteral("D16"), QStringLiteral("new.F2 = 6")));
    // The injected failure makes SaveLabelFormat throw DbException. The name and the D16 rows keep
    // their earlier values, so the earlier D14 update, the deletion of field 3 and the insertion
    // of field 5 must all be undone.
    QVERIFY_THROWS_EXCEPTION(datastore::DbException, SaveLabelFormat(m_db.data(), format));
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D14 where F1=21")).toString(), QStringLiteral("Format 21"));
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D16 where F1=21")).toInt(), 1);
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D16 where F1=21")).toInt(), 3);
}

QTEST_GUILESS_MAIN(TestLabelFormat)
#include "tst_labelformat.moc"
