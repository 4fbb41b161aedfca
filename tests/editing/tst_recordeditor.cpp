/*
 * Tests the record editor and its value helpers. ShownText and TextBoxValue convert between stored
 * values and edit box text for each field type, and ResolveDefault expands default tokens.
 * NormaliseAddress and CheckScaleAddress check addresses, while ParseNumber and FormatNumber
 * follow the locale's decimal character. RecordEditor is driven as a form would drive it: build it
 * from the data and system databases, an edit request and a mode, call load, then call save with a
 * list of EditorValue. The SaveOutcome says whether the save was done, or names the refused field,
 * its title and the message.
 */
#include "datastore/ChangeTracking.h"
#include "editing/RecordEditor.h"
#include "editing/RecordEditorLists.h"
#include "editing/RecordEditorValues.h"
#include "shell/Texts.h"
#include "tst_recordeditor_fixture.h"

#include <QtTest>

using namespace kavrel;
using namespace kavrel::editing;

class TestRecordEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_db.buildTemplates(); }
    void init() { m_db.setUp(); }
    void cleanup() { m_db.tearDown(); }

    void shownText_data();
    void shownText();
    void writtenValue_data();
    void writtenValue();
    void lettersInANumberAreRefused_data();
    void lettersInANumberAreRefused();
    void defaultTokens_data();
    void defaultTokens();
    void addressNormalisation_data();
    void addressNormalisation();
    void scaleAddressCheck_data();
    void scaleAddressCheck();
    void decimalCommaAndPointBothRead_data();
    void decimalCommaAndPointBothRead();
    void valuesAScaleCannotTakeAreRefused_data();
    void valuesAScaleCannotTakeAreRefused();
    void selectors_data();
    void selectors();

    void requestedTableNamesTheEditedTable();
    void articleRoundTripMarksChanges();
    void duplicateKeyIsRefused();
    void d27RefusesRecordZero();
    void requiredFieldsStopTheSave();
    void newRecordsOfNumberedTablesAreNumbered();
    void copyOfANumberedTableGetsANewNumber();
    void textLongerThanItsColumnIsRefused();
    void storesAreSavedUnmarked();
    void deletedArticleLeavesTheKeyboard();
    void sourceListsAndCheckLists();
    void ingredientCodesAreResolved();

private:
    // Builds the shape a text box hands to save: a field number and its typed text, with every
    // other member left at its default.
    EditorValue textValue(int fieldnr, const QString& text)
    {
        EditorValue v;
        v.fieldnr = fieldnr;
        v.text = text;
        return v;
    }

    editortest::Databases m_db;
};

void TestRecordEditor::shownText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("format");
    QTest::addColumn<QString>("shown");

    QTest::newRow("0 number") << 0 << QVariant(42) << true << "42";
    QTest::newRow("0 empty becomes 0") << 0 << QVariant() << true << "0";
    QTest::newRow("23 number") << 23 << QVariant(7) << true << "7";
    QTest::newRow("45 number") << 45 << QVariant(3) << true << "3";
    QTest::newRow("37 as stored") << 37 << QVariant(QStringLiteral("00000000000123")) << true
                                  << "00000000000123";
    QTest::newRow("11 money") << 11 << QVariant(2.5) << true << "2.50";
    // Prices show two places, rounded: 12.345 becomes 12.35, and an empty value becomes 0.00.
    QTest::newRow("111 price") << 111 << QVariant(12.345) << true << "12.35";
    QTest::newRow("111 empty") << 111 << QVariant() << true << "0.00";
    // Scaled integers are divided back. 1250 thousandths shows 1.250, 1999 shows 19.99, and 12346
    // ten-thousandths shows 1.235 after rounding to three places.
    QTest::newRow("18 thousandths") << 18 << QVariant(1250) << true << "1.250";
    QTest::newRow("32 hundredths") << 32 << QVariant(1999) << true << "19.99";
    QTest::newRow("38 ten thousandths") << 38 << QVariant(12346) << true << "1.235";
    QTest::newRow("36 millionths") << 36 << QVariant(1500000) << true << "1.500000";
    QTest::newRow("9 text number") << 9 << QVariant(15.0) << true << "15";
    // Text types drop trailing blanks, and type 29 also keeps its leading ones.
    QTest::newRow("1 trailing blanks") << 1 << QVariant(QStringLiteral("Apfel   ")) << true << "Apfel";
    QTest::newRow("12 text") << 12 << QVariant(QStringLiteral("ABC ")) << true << "ABC";
    QTest::newRow("29 keeps leading blanks")
        << 29 << QVariant(QStringLiteral("  Mitte  ")) << true << "  Mitte";
    QTest::newRow("6 rich text") << 6 << QVariant(QStringLiteral("Zeile 1\nZeile 2  ")) << true
                                 << "Zeile 1\nZeile 2";
    // Type 28 stores a text number and shows the resource text for it.
    QTest::newRow("28 text number") << 28 << QVariant(1563) << true << shell::GetResText(1563);
    // With format false the stored default is shown as it is, so "5" gets no ".00".
    QTest::newRow("new record default unformatted") << 111 << QVariant(QStringLiteral("5")) << false << "5";
}

void TestRecordEditor::shownText()
{
    QFETCH(int, type);
    QFETCH(QVariant, stored);
    QFETCH(bool, format);
    QFETCH(QString, shown);
    QCOMPARE(ShownText(type, stored, format), shown);
}

void TestRecordEditor::writtenValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QVariant>("written");

    // Integer types are written as qlonglong, and an empty number box writes 0.
    QTest::newRow("0") << 0 << "42" << 6 << "" << QVariant(qlonglong(42));
    QTest::newRow("0 empty") << 0 << "" << 6 << "" << QVariant(qlonglong(0));
    QTest::newRow("23") << 23 << "7" << 2 << "" << QVariant(qlonglong(7));
    QTest::newRow("45") << 45 << "5" << 1 << "" << QVariant(qlonglong(5));
    QTest::newRow("9") << 9 << "12" << 4 << "" << QVariant(qlonglong(12));
    // Type 37 is padded with zeros to the field length: "123" at length 14 becomes 14 characters.
    QTest::newRow("37 padded") << 37 << "123" << 14 << "" << QVariant(QStringLiteral("00000000000123"));
    QTest::newRow("11") << 11 << "2.50" << 5 << "" << QVariant(2.5);
    QTest::newRow("111") << 111 << "12.35" << 8 << "" << QVariant(12.35);
    QTest::newRow("18 x1000") << 18 << "1.25" << 6 << "" << QVariant(qlonglong(1250));
    QTest::newRow("32 x100") << 32 << "19.99" << 6 << "" << QVariant(qlonglong(1999));
    // 1.2345 times 10000 gives 12345, and 0.5 times 1000000 gives 500000.
    QTest::newRow("38 x10000") << 38 << "1.2345" << 6 << "" << QVariant(qlonglong(12345));
    QTest::newRow("36 x1000000") << 36 << "0.5" << 8 << "" << QVariant(qlonglong(500000));
    QTest::newRow("1") << 1 << "Apfel" << 24 << "" << QVariant(QStringLiteral("Apfel"));
    QTest::newRow("12") << 12 << "ABC" << 12 << "" << QVariant(QStringLiteral("ABC"));
    // Type 29 centres the text: " Mitte " trims to 5 characters, and 11 − 5 = 6 leaves 3 leading
    // blanks. "abcd" in 9 leaves 5, whose half rounds down to 2.
    QTest::newRow("29 centred") << 29 << " Mitte " << 11 << "" << QVariant(QStringLiteral("   Mitte"));
    QTest::newRow("29 odd rest rounds down") << 29 << "abcd" << 9 << "" << QVariant(QStringLiteral("  abcd"));
    // Type 5 ignores the typed text and writes the flag as a number; a flag that is not a number
    // writes 0.
    QTest::newRow("5 from flag") << 5 << "ignored" << 3 << "2.5" << QVariant(2.5);
    QTest::newRow("5 flag no number") << 5 << "" << 3 << "x" << QVariant(qlonglong(0));
    // Type 6 drops trailing blanks and line breaks, then adds one blank.
    QTest::newRow("6 one blank after") << 6 << "Text  \n" << 100 << "" << QVariant(QStringLiteral("Text "));
}

void TestRecordEditor::writtenValue()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, flag);
    QFETCH(QVariant, written);
    QVariant value;
    bool write = false;
    QVERIFY(TextBoxValue(type, text, length, flag, value, &write));
    QVERIFY(write);
    // The type is compared first so that 42 cannot pass as an int or a double. Doubles use a fuzzy
    // compare because 12.35 is not exact.
    QCOMPARE(value.typeId(), written.typeId());
    if (written.typeId() == QMetaType::Double) {
        QVERIFY2(qFuzzyCompare(value.toDouble(), written.toDouble()), qPrintable(value.toString()));
    } else {
        QCOMPARE(value, written);
    }

    // type 28 shows a text and is never written
    QVERIFY(TextBoxValue(28, QStringLiteral("Text"), 10, {}, value, &write));
    QVERIFY(!write);
}

void TestRecordEditor::lettersInANumberAreRefused_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    // Every numeric type refuses letters, and a refused value leaves the output untouched.
    for (int type : { 0, 9, 11, 18, 23, 32, 36, 37, 38, 45, 111 }) {
        QTest::newRow(qPrintable(QStringLiteral("%1 letters").arg(type))) << type << "12ab";
    }
    QTest::newRow("two decimal points") << 111 << "1.2.3";
    // Exponent notation counts as letters too.
    QTest::newRow("exponent") << 0 << "1e5";
}

void TestRecordEditor::lettersInANumberAreRefused()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QVariant value = QStringLiteral("untouched");
    QVERIFY(!TextBoxValue(type, text, 8, {}, value));
    QCOMPARE(value.toString(), QStringLiteral("untouched"));
}

void TestRecordEditor::defaultTokens_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("noPreset");

    const QDate today(2024, 3, 5);
    QTest::newRow("$A number box") << 0 << "$A" << QVariant(QStringLiteral("123")) << false;
    QTest::newRow("$A price box") << 111 << "$A" << QVariant(QStringLiteral("123")) << false;
    QTest::newRow("$S store") << 0 << "$S" << QVariant(QStringLiteral("1")) << false;
    QTest::newRow("$G") << 9 << "$G" << QVariant(QStringLiteral("123")) << false;
    QTest::newRow("$P type 9") << 9 << "$P" << QVariant(QStringLiteral("ctx")) << false;
    QTest::newRow("$P type 3") << 3 << "$P" << QVariant(QStringLiteral("ctx")) << false;
    QTest::newRow("$X") << 4 << "$X" << QVariant(QStringLiteral("7")) << false;
    QTest::newRow("$P type 4") << 4 << "$P" << QVariant(QStringLiteral("ctx")) << false;
    // D1 and D2 both give the passed date. T1 and T2 give 0:00 and 23:59. An unknown token on a
    // date or time box sets noPreset with no value.
    QTest::newRow("D1") << 26 << "D1" << QVariant(today) << false;
    QTest::newRow("D2") << 26 << "D2" << QVariant(today) << false;
    QTest::newRow("x date") << 26 << "x" << QVariant() << true;
    QTest::newRow("T1") << 25 << "T1" << QVariant(QTime(0, 0)) << false;
    QTest::newRow("T2") << 25 << "T2" << QVariant(QTime(23, 59)) << false;
    QTest::newRow("x time") << 25 << "x" << QVariant() << true;
    // T3 on type 21 gives 127, seven bits all set. On type 24 a plain number becomes that number.
    QTest::newRow("T3 ticks every entry") << 21 << "T3" << QVariant(qint64(127)) << false;
    QTest::newRow("check list number") << 24 << "5" << QVariant(qint64(5)) << false;
    // A token meant for other types stays as literal text on type 1.
    QTest::newRow("token of another type stays") << 1 << "$A" << QVariant(QStringLiteral("$A")) << false;
    QTest::newRow("plain default") << 0 << "17" << QVariant(QStringLiteral("17")) << false;
}

void TestRecordEditor::defaultTokens()
{
    QFETCH(int, type);
    QFETCH(QString, token);
    QFETCH(QVariant, value);
    QFETCH(bool, noPreset);
    // $A and $G take 123, the second part of this request, and $P takes ctx, the third.
    const RequestFields request = RequestFields::fromEditRequest(QStringLiteral("D05;123;ctx;;7.9"));
    const DefaultValue result
        = ResolveDefault(type, token, request, QDateTime(QDate(2024, 3, 5), QTime(10, 30)), 1, 7);
    QCOMPARE(result.noPreset, noPreset);
    QCOMPARE(result.value, value);
}

void TestRecordEditor::addressNormalisation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("invalid");
    QTest::newRow("plain") << "192.168.1.10"
                           << "192.168.1.10" << false;
    QTest::newRow("leading zeros") << "192.168.001.010"
                                   << "192.168.1.10" << false;
    // A part above 255 is shown as "?" and flags the address. Leading zeros are dropped and
    // letters read as 0.
    QTest::newRow("third part 300") << "192.168.300.1"
                                    << "192.168.?.1" << true;
    QTest::newRow("letters count as 0") << "10.a.0.1"
                                        << "10.0.0.1" << false;
    QTest::newRow("256") << "256.0.0.1"
                         << "?.0.0.1" << true;
}

void TestRecordEditor::addressNormalisation()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, invalid);
    // bad starts opposite to the expected result, so the compare proves NormaliseAddress writes
    // it.
    bool bad = !invalid;
    QCOMPARE(NormaliseAddress(typed, &bad), shown);
    QCOMPARE(bad, invalid);
}

void TestRecordEditor::scaleAddressCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "192.168.1.10"
                           << "192.168.1.10" << true;
    // Surrounding blanks are trimmed and zeros normalised. An empty text and host names pass,
    // while a bad address is kept as typed with ok false.
    QTest::newRow("leading zeros") << " 192.168.001.010 "
                                   << "192.168.1.10" << true;
    QTest::newRow("empty") << ""
                           << "" << true;
    QTest::newRow("host name") << "waage-1.laden.local"
                               << "waage-1.laden.local" << true;
    QTest::newRow("octet over 255") << "999.1.1.1"
                                    << "999.1.1.1" << false;
    QTest::newRow("three parts") << "10.1.1"
                                 << "10.1.1" << false;
    QTest::newRow("empty part") << "10..1.1"
                                << "10..1.1" << false;
    QTest::newRow("question mark") << "?.1.1.1"
                                   << "?.1.1.1" << false;
    QTest::newRow("blank inside") << "waage 1"
                                  << "waage 1" << false;
}

void TestRecordEditor::scaleAddressCheck()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, valid);
    // ok starts opposite to the expected result, so CheckScaleAddress must set it.
    bool ok = !valid;
    QCOMPARE(CheckScaleAddress(typed, &ok), kept);
    QCOMPARE(ok, valid);
}

void TestRecordEditor::decimalCommaAndPointBothRead_data()
{
    QTest::addColumn<QChar>("decimal");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    // A comma or a point is read as the decimal mark whatever the locale says, but a text holding
    // both is refused.
    QTest::newRow("German comma") << QChar(u',') << "2,19" << true << 2.19;
    QTest::newRow("German point") << QChar(u',') << "2.19" << true << 2.19;
    QTest::newRow("English comma") << QChar(u'.') << "2,19" << true << 2.19;
    QTest::newRow("both is ambiguous") << QChar(u',') << "1.000,50" << false << 0.0;
}

void TestRecordEditor::decimalCommaAndPointBothRead()
{
    QFETCH(QChar, decimal);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(double, value);
    m_db.state().locale.decimalChar = decimal;
    double read = 0;
    QCOMPARE(ParseNumber(typed, read), ok);
    if (ok) {
        QCOMPARE(read, value);
    }
    // FormatNumber writes the locale's own decimal character.
    QCOMPARE(FormatNumber(2.19, 2), QStringLiteral("2") + decimal + QStringLiteral("19"));
}

void TestRecordEditor::valuesAScaleCannotTakeAreRefused_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("texts"); // field 1, 2, ...
    QTest::addColumn<int>("field"); // 0 = saved
    QTest::addColumn<int>("message");
    // Article numbers must be 1 to 999999: 0 gets 4804, and seven digits get 4803.
    QTest::newRow("article 0") << "D05;" << 1 << QStringList { "0", "Neu" } << 1 << 4804;
    QTest::newRow("article over six digits") << "D05;" << 1 << QStringList { "1234567", "Neu" } << 1 << 4803;
    QTest::newRow("article six digits") << "D05;" << 1 << QStringList { "999999", "Neu" } << 0 << 0;
    // With the decimal comma set below, "19,5" is read as a number, and only 150 is refused.
    QTest::newRow("VAT 150 %") << "D12;1" << 1 << QStringList { "1", "150" } << 2 << 4803;
    QTest::newRow("VAT 19,5 %") << "D12;1" << 1 << QStringList { "1", "19,5" } << 0 << 0;
    QTest::newRow("scale address over 255")
        << "WAG;1" << 1 << QStringList { "1", "Waage", "", "999.1.1" } << 4 << 4802;
    // Control characters (ESC, NUL, SOH, CR LF) in text fields are refused with 3852.
    QTest::newRow("article name with ESC") << "D05;" << 1 << QStringList { "12", "Neu\x1b" } << 2 << 3852;
    QTest::newRow("article name with NUL")
        << "D05;" << 1 << QStringList { "12", QString(QChar(0)) + "Neu" } << 2 << 3852;
    QTest::newRow("article name with SOH") << "D05;" << 1 << QStringList { "12", "N\x01eu" } << 2 << 3852;
    QTest::newRow("ingredient code with a line break")
        << "D99;" << 1 << QStringList { "7", "Weizen\r\nMehl" } << 2 << 3852;
    QTest::newRow("ingredient code on one line")
        << "D99;" << 1 << QStringList { "7", "Weizenmehl" } << 0 << 0;
    // D16: format, field, kind, X, Y, rotation, parameter, active, f9, f10, f11
    QTest::newRow("line thickness 1000")
        << "D16;" << 1 << QStringList { "21", "91", "", "0", "0", "0", "0", "1", "1000", "0", "0" } << 9
        << 3850;
    QTest::newRow("line thickness 999")
        << "D16;" << 1 << QStringList { "21", "145", "", "0", "0", "0", "0", "1", "999", "0", "0" } << 0 << 0;
    QTest::newRow("logo 910") << "D16;" << 1
                              << QStringList { "21", "302", "", "0", "0", "0", "910", "1", "0", "0", "0" }
                              << 7 << 3850;
    QTest::newRow("text field 310 takes thickness digits")
        << "D16;" << 1 << QStringList { "21", "310", "", "0", "0", "0", "12", "1", "1000", "0", "0" } << 0
        << 0;
}

void TestRecordEditor::valuesAScaleCannotTakeAreRefused()
{
    QFETCH(QString, request);
    QFETCH(int, mode);
    QFETCH(QStringList, texts);
    QFETCH(int, field);
    QFETCH(int, message);
    // A decimal comma is set so the VAT row "19,5" is read as a number.
    m_db.state().locale.decimalChar = QLatin1Char(',');
    const QString table = request.left(3);
    // The table is emptied first, so the count after save is 1 for a save and 0 for a refusal.
    m_db.data().execute(QStringLiteral("delete * from ") + table);
    RecordEditor editor(m_db.data(), m_db.sys(), request, mode);
    QVERIFY(editor.load());
    QList<EditorValue> values;
    for (int i = 0; i < texts.size(); ++i) {
        // WAG field 3 is a list, so the empty text at index 2 is not sent as a text box.
        if (!(table == QLatin1String("WAG") && i == 2)) { // WAG field 3 is a list
            values << textValue(i + 1, texts.at(i));
        }
    }
    const SaveOutcome outcome = editor.save(values);
    const int rows = m_db.value(QStringLiteral("select count(*) from ") + table).toInt();
    if (field == 0) {
        QVERIFY2(outcome.done, qPrintable(outcome.message));
        QCOMPARE(rows, 1);
        return;
    }
    QVERIFY(!outcome.done);
    QCOMPARE(outcome.focusFieldnr, field);
    QVERIFY(!outcome.title.isEmpty()); // the field is named
    const QString typed = texts.at(field - 1);
    // The 4803 message ends with the field's places, which this test does not know. A "|" marker
    // is formatted in as the third argument and only the text before it is compared.
    if (message == 4803) {
        // the places the field has end the message
        const QString start = shell::GetResText(4803)
                                  .arg(outcome.title, typed, QStringLiteral("|"))
                                  .section(QLatin1Char('|'), 0, 0);
        QVERIFY2(outcome.message.startsWith(start), qPrintable(outcome.message));
    } else {
        QCOMPARE(outcome.message,
            message == 4802       ? shell::GetResText(4802).arg(typed)
                : message == 3852 ? shell::GetResText(3852).arg(outcome.title)
                : message == 3850 ? shell::GetResText(3850)
                                        .arg(texts.at(1), outcome.title)
                                        .arg(typed)
                                        .arg(field == 9 ? 999 : 909)
                                  : shell::GetResText(4804).arg(outcome.title));
    }
    QCOMPARE(rows, 0); // nothing stored, no "?" either
}

void TestRecordEditor::selectors_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    // Keys go in as parameters converted to qlonglong. D16 and D27 use two key parts, D25 selects
    // by ID, and FIL selects by StoreNo.
    QTest::newRow("D05") << "D05"
                         << "select * from D05 where F1 = ?" << QVariantList { qlonglong(12) };
    QTest::newRow("WAG") << "WAG"
                         << "select * from WAG where F1 = ?" << QVariantList { qlonglong(12) };
    QTest::newRow("D16") << "D16"
                         << "select * from D16 where F1 = ? and F2=?"
                         << QVariantList { qlonglong(12), qlonglong(3) };
    QTest::newRow("D26 numeric") << "D26"
                                 << "select * from D26 where F1 = ?" << QVariantList { qlonglong(12) };
    QTest::newRow("D25 by ID") << "D25"
                               << "select * from D25 where ID = ?" << QVariantList { qlonglong(12) };
    QTest::newRow("FIL") << "FIL"
                         << "select * from FIL where StoreNo = ?" << QVariantList { qlonglong(12) };
    QTest::newRow("D27 by key columns")
        << "D27"
        << "select * from D27 where [F1] = ? and [F2] = ?" << QVariantList { qlonglong(12), qlonglong(3) };
}

void TestRecordEditor::selectors()
{
    QFETCH(QString, table);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    const SqlStatement s
        = RecordSelector(table, QStringLiteral("12"), QStringLiteral("3"), LoadFieldRows(m_db.sys(), table));
    QCOMPARE(s.sql, sql);
    QCOMPARE(s.params, params);
    // the selected statement runs on the shipped tables
    m_db.data().openRecordset(s.sql, datastore::RecordsetType::Snapshot, s.params);
}

void TestRecordEditor::requestedTableNamesTheEditedTable()
{
    // A final A or B is dropped from the requested name, while D051, which ends in a digit, is
    // kept.
    QCOMPARE(EditTableName(QStringLiteral("D05A")), QStringLiteral("D05"));
    QCOMPARE(EditTableName(QStringLiteral("D05B")), QStringLiteral("D05"));
    QCOMPARE(EditTableName(QStringLiteral("D04B")), QStringLiteral("D04"));
    QCOMPARE(EditTableName(QStringLiteral("D051")), QStringLiteral("D051"));

    // A new D05A record edits D05, lists D01 among its linked tables and marks field 2 as
    // required.
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D05A;0"), 1);
    QVERIFY(editor.load());
    QCOMPARE(editor.table(), QStringLiteral("D05"));
    QVERIFY(editor.linkedTables().contains(QStringLiteral("D01")));
    QVERIFY(editor.row(2) && editor.row(2)->required);

    // Mode 0 on a missing record fails load and fills the error text.
    RecordEditor missing(m_db.data(), m_db.sys(), QStringLiteral("D05;99999"), 0);
    QString error;
    QVERIFY(!missing.load(&error));
    QVERIFY(!error.isEmpty());
}

void TestRecordEditor::articleRoundTripMarksChanges()
{
    // UPD is emptied so that updFlag afterwards shows only what this save set.
    m_db.data().execute(QStringLiteral("delete * from UPD"));
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D05;4711"), 1);
    QVERIFY(editor.load());
    QList<EditorValue> values { textValue(1, QStringLiteral("4711")),
        textValue(2, QStringLiteral("Bergkäse")), textValue(4, QStringLiteral("12.90")),
        textValue(25, QStringLiteral("Milch, Salz")) };
    const SaveOutcome outcome = editor.save(values);
    QVERIFY2(outcome.done, qPrintable(outcome.message));
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=4711")).toString(),
        QStringLiteral("Bergkäse"));
    QCOMPARE(m_db.value(QStringLiteral("select F4 from D05 where F1=4711")).toDouble(), 12.90);
    // The saved F25 text gets one trailing blank.
    QCOMPARE(m_db.value(QStringLiteral("select F25 from D05 where F1=4711")).toString(),
        QStringLiteral("Milch, Salz "));
    QCOMPARE(m_db.value(QStringLiteral("select Update from D05 where F1=4711")).toInt(), 1);
    QCOMPARE(m_db.value(QStringLiteral("select ChangeUser from D05 where F1=4711")).toString(),
        QStringLiteral("KAVREL"));
    QVERIFY(m_db.updFlag(QStringLiteral("D05")));
    QVERIFY(m_db.updFlag(QStringLiteral("D01")));
    // the editor goes on with the saved record: a second save changes it
    QCOMPARE(editor.mode(), 0);
    values[1].text = QStringLiteral("Bergkäse mild");
    QVERIFY(editor.save(values).done);
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D05 where F1=4711")).toInt(), 1);
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D05 where F1=4711")).toString(),
        QStringLiteral("Bergkäse mild"));
}

void TestRecordEditor::duplicateKeyIsRefused()
{
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2) values (5, 'Vorhanden')"));
    // Mode 1 and mode 3 both refuse key 5, which already exists, with 1602 and title 1603.
    for (int mode : { 1, 3 }) {
        RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D05;5"), mode);
        QVERIFY(editor.load());
        QList<EditorValue> values { textValue(1, QStringLiteral("5")), textValue(2, QStringLiteral("Neu")) };
        const SaveOutcome outcome = editor.save(values);
        QVERIFY(!outcome.done);
        QCOMPARE(outcome.message, shell::GetResText(1602));
        QCOMPARE(outcome.title, shell::GetResText(1603));
    }
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D05 where F1=5")).toString(), QStringLiteral("Vorhanden"));
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D05 where F1=5")).toInt(), 1);

    // changing the existing record is no duplicate
    RecordEditor change(m_db.data(), m_db.sys(), QStringLiteral("D05;5"), 0);
    QVERIFY(change.load());
    QList<EditorValue> values { textValue(1, QStringLiteral("5")), textValue(2, QStringLiteral("Geändert")) };
    QVERIFY(change.save(values).done);
}

void TestRecordEditor::d27RefusesRecordZero()
{
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D27;1"), 1);
    QVERIFY(editor.load());
    // D27 refuses 0 as the second key part with 1607, and nothing is stored.
    QList<EditorValue> values { textValue(1, QStringLiteral("1")), textValue(2, QStringLiteral("0")) };
    const SaveOutcome outcome = editor.save(values);
    QVERIFY(!outcome.done);
    QCOMPARE(outcome.message, shell::GetResText(1607));
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D27")).toInt(), 0);

    values[1].text = QStringLiteral("2");
    QVERIFY(editor.save(values).done);
    // the same two-part key again is a duplicate
    RecordEditor again(m_db.data(), m_db.sys(), QStringLiteral("D27;1"), 1);
    QVERIFY(again.load());
    QCOMPARE(again.save(values).message, shell::GetResText(1602));
}

void TestRecordEditor::requiredFieldsStopTheSave()
{
    // Registers field 8, of type 26, for D47 and adds a DateTime column F4x to hold it.
    m_db.addField(QStringLiteral("D47"), 8, 26, 0, {}, {}, QStringLiteral("x"), true);
    datastore::ColumnDef dateColumn;
    dateColumn.name = QStringLiteral("F4x");
    dateColumn.type = datastore::ColumnType::DateTime;
    m_db.data().addColumn(QStringLiteral("D47"), dateColumn);
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D05;0"), 1);
    QVERIFY(editor.load());
    // A name of blanks only counts as missing: 1604, focus on field 2, title 3601.
    QList<EditorValue> values { textValue(1, QStringLiteral("77")), textValue(2, QStringLiteral("  ")) };
    SaveOutcome outcome = editor.save(values);
    QVERIFY(!outcome.done);
    QCOMPARE(outcome.message, shell::GetResText(1604));
    QCOMPARE(outcome.focusFieldnr, 2);
    QCOMPARE(outcome.title, shell::GetResText(3601));
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D05 where F1=77")).toInt(), 0);

    // a required date picker without a value
    RecordEditor logos(m_db.data(), m_db.sys(), QStringLiteral("D47;0"), 1);
    QVERIFY(logos.load());
    EditorValue date;
    date.fieldnr = 8;
    // hasValue false stands for an empty picker; once a date is set the save goes through and
    // stores it.
    date.hasValue = false;
    QList<EditorValue> withDate { textValue(1, QStringLiteral("3")), textValue(2, QStringLiteral("a")),
        date };
    outcome = logos.save(withDate);
    QVERIFY(!outcome.done);
    QCOMPARE(outcome.message, shell::GetResText(1604));
    QCOMPARE(outcome.focusFieldnr, 8);
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from D47")).toInt(), 0);
    withDate[2].hasValue = true;
    withDate[2].date = QDate(2024, 5, 1);
    QVERIFY(logos.save(withDate).done);
    QCOMPARE(m_db.value(QStringLiteral("select F4x from D47 where F1=3")).toDate(), QDate(2024, 5, 1));
}

void TestRecordEditor::newRecordsOfNumberedTablesAreNumbered()
{
    m_db.data().execute(QStringLiteral("delete * from D30"));
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D30;0"), 1);
    QVERIFY(editor.load());
    // An empty number in D30 is filled on save with one past the highest number, 1 on the emptied
    // table. The number is written back into values[0].text.
    QList<EditorValue> values { textValue(1, QString()), textValue(2, QStringLiteral("Rezept")),
        textValue(3, QStringLiteral("Mehl")) };
    QVERIFY(editor.save(values).done);
    QCOMPARE(values[0].text, QStringLiteral("1"));
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D30 where F1=1")).toString(), QStringLiteral("Rezept"));
}

void TestRecordEditor::copyOfANumberedTableGetsANewNumber()
{
    m_db.data().execute(QStringLiteral("delete * from D30"));
    m_db.data().execute(QStringLiteral("insert into D30 (F1, F2, F3) values (4, 'Brot', 'Mehl ')"));
    // Mode 3 copies record 4 under the next number, 5, and leaves 4 as it was.
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D30;4"), 3);
    QVERIFY(editor.load());
    QList<EditorValue> values { textValue(1, QStringLiteral("4")), textValue(2, QStringLiteral("Brot 2")),
        textValue(3, QStringLiteral("Mehl")) };
    const SaveOutcome outcome = editor.save(values);
    QVERIFY2(outcome.done, qPrintable(outcome.message));
    QCOMPARE(values[0].text, QStringLiteral("5"));
    QCOMPARE(m_db.value(QStringLiteral("select F2 from D30 where F1=4")).toString(), QStringLiteral("Brot"));
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D30 where F1=5")).toString(), QStringLiteral("Brot 2"));
}

void TestRecordEditor::textLongerThanItsColumnIsRefused()
{
    // the logo name column holds 20 characters; metadata that allows more is caught
    m_db.sys().execute(QStringLiteral("update field set length=40 where [table]='D20' and fieldnr=2"));
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D20;12"), 0);
    QVERIFY(editor.load());
    QList<EditorValue> values { textValue(1, QStringLiteral("12")),
        textValue(2, QString(25, QLatin1Char('L'))) };
    const SaveOutcome outcome = editor.save(values);
    QVERIFY(!outcome.done);
    // The message names the real column width, 20, not the 40 from the metadata.
    QCOMPARE(outcome.message, shell::GetResText(4986).arg(20));
    QCOMPARE(outcome.focusFieldnr, 2);
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D20 where F1=12")).toString(), QStringLiteral("Logo 12"));

    // letters in a number field: nothing written either
    values[1].text = QStringLiteral("Kurz");
    // "8x" in field 5 refuses the whole save, so even the now short name is not written.
    values.append(textValue(5, QStringLiteral("8x")));
    const SaveOutcome letters = editor.save(values);
    QCOMPARE(letters.message, shell::GetResText(4985));
    QCOMPARE(letters.focusFieldnr, 5);
    QCOMPARE(
        m_db.value(QStringLiteral("select F2 from D20 where F1=12")).toString(), QStringLiteral("Logo 12"));
}

void TestRecordEditor::storesAreSavedUnmarked()
{
    m_db.data().execute(QStringLiteral("delete * from UPD"));
    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("FIL;0"), 1);
    QVERIFY(editor.load());
    QList<EditorValue> values { textValue(1, QStringLiteral("9")), textValue(2, QStringLiteral("Filiale")) };
    QVERIFY(editor.save(values).done);
    // FIL is saved with Update 0. UPD holds one FIL row, yet updFlag reports false for it.
    QCOMPARE(m_db.value(QStringLiteral("select Update from FIL where StoreNo=9")).toInt(), 0);
    QCOMPARE(m_db.value(QStringLiteral("select count(*) from UPD where F1='FIL'")).toInt(), 1);
    QVERIFY(!m_db.updFlag(QStringLiteral("FIL")));
}

void TestRecordEditor::deletedArticleLeavesTheKeyboard()
{
    m_db.data().execute(QStringLiteral("delete * from D01"));
    // Article 300 sits in Parameter of key 1 and in P2 of key 2; key 3 does not hold it.
    m_db.data().execute(QStringLiteral("insert into D01 (F1, [Key], Parameter, P2) values (1, 1, 300, 7)"));
    m_db.data().execute(QStringLiteral("insert into D01 (F1, [Key], Parameter, P2) values (1, 2, 8, 300)"));
    m_db.data().execute(QStringLiteral("insert into D01 (F1, [Key], Parameter, P2) values (1, 3, 9, 10)"));
    m_db.data().execute(QStringLiteral("insert into D05 (F1, F2, F31) values (300, 'Weg', 0)"));
    // While F31 is 0 the keys are left alone and 0 is returned.
    QCOMPARE(CleanUpKeyboardKeys(m_db.data(), 300, 1), 0); // not deleted: keys stay
    m_db.data().execute(QStringLiteral("update D05 set F31=1 where F1=300"));

    RecordEditor editor(m_db.data(), m_db.sys(), QStringLiteral("D05;300"), 0);
    QVERIFY(editor.load());
    QList<EditorValue> values { textValue(1, QStringLiteral("300")), textValue(2, QStringLiteral("Weg")) };
    // With F31 set to 1, saving the article clears 300 from Parameter and P2. Key 1's P2 of 7 and
    // key 3 stay.
    QVERIFY(editor.save(values).done);
    QCOMPARE(m_db.value(QStringLiteral("select Parameter from D01 where [Key]=1")).toInt(), 0);
    QCOMPARE(m_db.value(QStringLiteral("select P2 from D01 where [Key]=1")).toInt(), 7);
    QCOMPARE(m_db.value(QStringLiteral("select P2 from D01 where [Key]=2")).toInt(), 0);
    QCOMPARE(m_db.value(QStringLiteral("select Parameter from D01 where [Key]=3")).toInt(), 9);
}

void TestRecordEditor::sourceListsAndCheckLists()
{
    const QList<FieldRow> rows = LoadFieldRows(m_db.sys(), QStringLiteral("D05"));
    const FieldRow* section = nullptr;
    const FieldRow* vat = nullptr;
    for (const FieldRow& r : rows) {
        if (r.fieldnr == 6) {
            section = &r;
        }
        if (r.fieldnr == 30) {
            vat = &r;
        }
    }
    QVERIFY(section && vat);
    // The section list starts with "not selected" (text 1605), then has one entry per D13 row as
    // "NN : name" with the number padded to two digits.
    const QList<ListEntry> sections = SourceListEntries(m_db.data(), m_db.sys(), *section);
    QVERIFY(sections.size() >= 2);
    QCOMPARE(sections.first().text, shell::GetResText(1605));
    const int count = m_db.value(QStringLiteral("select count(*) from D13")).toInt();
    QCOMPARE(sections.size(), count + 1);
    const qlonglong first = m_db.value(QStringLiteral("select min(F1) from D13")).toLongLong();
    const QString name = m_db.value(QStringLiteral("select F2 from D13 where F1=?"), { first }).toString();
    const QString expected = QStringLiteral("%1 : %2").arg(first, 2, 10, QLatin1Char('0')).arg(name);
    const int index = CurrentListEntry(*section, sections, first);
    QCOMPARE(sections.at(index).text, expected);
    // A value missing from the list selects index 0.
    QCOMPARE(CurrentListEntry(*section, sections, 98765), 0); // "not selected"

    // The VAT field's fixed list has three "n : text" entries, and value 2 selects index 2.
    const QList<ListEntry> fixed = FixedListEntries(*vat);
    QCOMPARE(fixed.size(), 3);
    QCOMPARE(fixed.at(1).text, QStringLiteral("1 : ") + shell::GetResText(3623));
    QCOMPARE(CurrentListEntry(*vat, fixed, 2), 2);
    QCOMPARE(CurrentListEntry(*vat, fixed, 9), 0);

    FieldRow days;
    days.type = 21;
    days.flag = QStringLiteral("1563;.;Sonntag");
    // In a type 21 flag, numbers become resource texts and other items stay as written.
    QCOMPARE(CheckListEntries(m_db.data(), days), (QStringList { shell::GetResText(1563), ".", "Sonntag" }));
    m_db.data().execute(QStringLiteral("delete * from D12"));
    m_db.data().execute(QStringLiteral("insert into D12 (F1, F0, F3, F4) values (1, 1, 700, 1900)"));
    FieldRow rates;
    rates.type = 27;
    rates.flag = QStringLiteral("D12");
    // Type 27 reads its list from D12. The rates 700 and 1900 show as " 07.00 %" and " 19.00 %",
    // and the list has 8 entries.
    const QStringList rateEntries = CheckListEntries(m_db.data(), rates, 1);
    QCOMPARE(rateEntries.size(), 8);
    QCOMPARE(rateEntries.at(0), QStringLiteral(" 07.00 %"));
    QCOMPARE(rateEntries.at(1), QStringLiteral(" 19.00 %"));
    FieldRow query;
    query.type = 24;
    // The query flag selects from D12 where F0 is 1, and the one matching row yields the single
    // entry "007".
    query.flag = QStringLiteral("D12; where F0=1; order by +F1;3;000;100");
    QCOMPARE(CheckListEntries(m_db.data(), query), QStringList { QStringLiteral("007") });
}

void TestRecordEditor::ingredientCodesAreResolved()
{
    m_db.data().execute(QStringLiteral("delete * from D99"));
    m_db.data().execute(QStringLiteral("insert into D99 (F1, F2) values (7, 'Weizenmehl')"));
    // "#0007" becomes the D99 text with a blank and is marked resolved. "#0008" has no D99 row and
    // is dropped, so "und " and "." merge into one span.
    const QList<IngredientSpan> spans
        = ResolveIngredientCodes(m_db.data(), QStringLiteral("Brot #0007und #0008."));
    QCOMPARE(spans.size(), 3);
    QCOMPARE(spans.at(0).text, QStringLiteral("Brot "));
    QVERIFY(!spans.at(0).resolved);
    QCOMPARE(spans.at(1).text, QStringLiteral("Weizenmehl "));
    QVERIFY(spans.at(1).resolved);
    QCOMPARE(spans.at(2).text, QStringLiteral("und ."));
    QCOMPARE(IngredientText(m_db.data(), 7), QStringLiteral("Weizenmehl"));
    // An unknown ingredient number gives an empty text.
    QCOMPARE(IngredientText(m_db.data(), 8), QString());
}

QTEST_GUILESS_MAIN(TestRecordEditor)
#include "tst_recordeditor.moc"
