/*
 * Checks the transfer record builders byte for byte against fixed expected records. Builders that
 * need no data are called directly. Builders that read a table get fixture rows through Build,
 * which runs the query, passes the recordset and context to the lambda, and returns the BlockSink
 * that collected the output. Date and time come from a pinned clock, so the same bytes are
 * produced on every run. A refused value leaves the sink empty and is recorded as a message in the
 * context.
 */
#include "RecordFixtures.h"

#include "transfer/ConfigRecords.h"
#include "transfer/RecordFrame.h"

#include <QTest>

using namespace kavrel::transfer;
using namespace kavrel::testfixtures;
using kavrel::datastore::ColumnType;
using kavrel::datastore::Recordset;

class TestConfigRecords : public QObject
{
    Q_OBJECT

private slots:
    void dateAndTime();
    void requests();
    void typedKeys_data();
    void typedKeys();
    void configuration();
    void configurationRefusesWideSetting();
    void generalSettings();
};

namespace {
// Pins the clock to 2024-03-05 09:07:02, which the date/time builder uses. It is why "240305" and
// "0907" appear in the configuration records.
BuildContext At20240305()
{
    BuildContext ctx;
    ctx.clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2)); };
    return ctx;
}
} // namespace

void TestConfigRecords::dateAndTime()
{
    const BuildContext ctx = At20240305();
    QCOMPARE(OutputS01(ctx),
        Rec("00KH00"
            "21"
            "60565712145744"
            "572857444327"
            "571457125743"
            "5660"));
}

void TestConfigRecords::requests()
{
    const QByteArray x00 = OutputX00();
    // The request is 11 bytes: ten characters plus a trailing NUL. The NUL is appended separately
    // because QByteArray built from a C string stops at the first NUL.
    QCOMPARE(x00.size(), 11);
    QCOMPARE(x00, QByteArray("00KB000202") + '\0');
    QCOMPARE(OutputZ01(), Rec("00P000ASK0000000000001"));
}

void TestConfigRecords::typedKeys_data()
{
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QByteArray>("expected");
    // Each key is two digits, so the count field holds half the code length. For example, "0145"
    // is two keys and the count is "02".
    QTest::newRow("two keys") << "0145"
                              << Rec("00KB00"
                                     "02"
                                     "0145");
    QTest::newRow("none") << "" << QByteArray();
    // 122 digits are 61 keys, which still fit. 124 digits are 62 keys, and like empty input or an
    // odd digit count they produce no record at all.
    QTest::newRow("61 keys fit") << QString(122, '1')
                                 << Rec("00KB00"
                                        "61"
                                        + QByteArray(122, '1'));
    QTest::newRow("62 keys do not") << QString(124, '1') << QByteArray();
    QTest::newRow("odd digits") << "012" << QByteArray();
}

void TestConfigRecords::typedKeys()
{
    QFETCH(QString, codes);
    QFETCH(QByteArray, expected);
    QCOMPARE(OutputKBS(codes), expected);
}

void TestConfigRecords::configuration()
{
    FixtureDb data;
    // F42 and F44 are declared as text columns because they carry the two names below.
    data.numbered("W500", 58, { { 42, ColumnType::Text }, { 44, ColumnType::Text } }, false);
    QVariantMap row { { "F1", 1 }, { "F42", "Laden" }, { "F43", 3 }, { "F44", "Kasse" }, { "F45", 4 } };
    // F2..F41 hold positions 1..40 as p % 10, so the record repeats "1234567890" four times.
    for (int p = 1; p <= 40; ++p) {
        row[QStringLiteral("F%1").arg(p + 1)] = p % 10;
    }
    // F46..F57 become 6,7,8,9,0,1,2,3,4,5,6,7, which is "678901234567" in the record. F58 becomes
    // the final "8".
    for (int p = 45; p <= 57; ++p) {
        row[QStringLiteral("F%1").arg(p + 1)] = (p + 1) % 10;
    }
    data.row("W500", row);
    BuildContext ctx = At20240305();
    const BlockSink sink = Build(data, "select * from W500 where F1=1", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputWAG(rs, c, s); });
    QByteArray positions1to40;
    for (int p = 1; p <= 40; ++p) {
        positions1to40 += QByteArray::number(p % 10);
    }
    QCOMPARE(sink.records(),
        QList<QByteArray>({ Rec("00ZH00"
                                "240305"
                                "0907"
                                "000000"
            + positions1to40 + Sp("Laden", 12) + "3" + Sp("Kasse", 12)
            + "0"
              "4"
              "0"
              "678901234567"
              "00"
              "8") }));
}

void TestConfigRecords::configurationRefusesWideSetting()
{
    FixtureDb data;
    data.numbered("W500", 58, { { 42, ColumnType::Text }, { 44, ColumnType::Text } }, false);
    // F5 carries a one-digit position, so 12 cannot be written. The whole record is refused, and
    // F5 is named in the single message.
    data.row("W500", { { "F1", 1 }, { "F5", 12 } });
    BuildContext ctx = At20240305();
    const BlockSink sink = Build(data, "select * from W500 where F1=1", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputWAG(rs, c, s); });
    QCOMPARE(sink.count(), 0);
    QCOMPARE(ctx.refusedCount(), 1);
    QCOMPARE(ctx.messages()[0].field, QStringLiteral("F5"));
}

void TestConfigRecords::generalSettings()
{
    FixtureDb data;
    data.numbered("D45", 42, {}, false);
    data.db().execute("alter table D45 add column F11x text"); // unused, shows columns are read by name
    QVariantMap row;
    for (int i = 1; i <= 42; ++i) {
        row[QStringLiteral("F%1").arg(i)] = 1;
    }
    row["F11"] = 2; // as a number, left-aligned
    // A six-digit value fills its six-wide field exactly and appears unchanged as "123456".
    row["F23"] = 123456;
    data.row("D45", row);
    BuildContext ctx = At20240305();
    ctx.decimalChar = QLatin1Char(',');
    const BlockSink sink = Build(data, "select * from D45 order by  +F1", ctx,
        [](Recordset& rs, BuildContext& c, RecordSink& s) { OutputD45(rs, c, s); });
    // The record ends with CR LF. The size check below catches a missing or extra character in
    // these literal pieces.
    const QByteArray expected = "002L00"
                                "0101010101010101"
                                "2     "
                                "11"
                                "0101001"
                                "110101"
                                "11"
                                "123456"
                                "000001"
                                "000001"
                                "1"
                                "000001000001000001"
                                "1"
                                "000001000001"
                                "11111"
                                "0001000001"
                                "01"
                                "111"
                                "00000"
                                "240305"
                                "0907"
                                "\r\n";
    QCOMPARE(sink.records(), QList<QByteArray>({ expected }));
    QCOMPARE(expected.size(), 132);
}

QTEST_GUILESS_MAIN(TestConfigRecords)
#include "tst_configrecords.moc"
