/*
 * Tests the single number rule, GridNumber, and checks that GridModel::sameValue and GridValueList
 * lookups agree on which values are equal. GridNumber(value, out, readText) reports whether a
 * value counts as a number and writes that number through out. Text is treated as a number only
 * when readText is set. Null, dates, blank text and words never count, and out then stays 0.
 */
#include "shell/gui/GridColumns.h"
#include "shell/gui/GridModel.h"

#include <QtTest>

using namespace kavrel::shell;

/// One rule for numbers serves value lists, alignment and the grid's search.
class TestGridNumber : public QObject
{
    Q_OBJECT

private slots:
    void rule_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("readText");
        QTest::addColumn<bool>("number");
        QTest::addColumn<double>("expected");
        // Columns are the input, whether text may be parsed, the expected verdict and the number
        // written to out.
        QTest::newRow("int") << QVariant(7) << true << true << 7.0;
        // readText is false here yet the value is still a number, so the flag only affects text.
        QTest::newRow("long long") << QVariant(qlonglong(-12)) << false << true << -12.0;
        QTest::newRow("double") << QVariant(1.25) << false << true << 1.25;
        // A true boolean counts as -1 and a false one as 0.
        QTest::newRow("true is -1") << QVariant(true) << false << true << -1.0;
        QTest::newRow("false is 0") << QVariant(false) << true << true << 0.0;
        // The blanks around " 3.5 " do not stop it from being read as 3.5.
        QTest::newRow("text read") << QVariant(QStringLiteral(" 3.5 ")) << true << true << 3.5;
        QTest::newRow("text not read") << QVariant(QStringLiteral("3.5")) << false << false << 0.0;
        QTest::newRow("blank text") << QVariant(QStringLiteral("  ")) << true << false << 0.0;
        QTest::newRow("word") << QVariant(QStringLiteral("Käse")) << true << false << 0.0;
        QTest::newRow("null") << QVariant() << true << false << 0.0;
        QTest::newRow("date") << QVariant(QDate(2024, 1, 2)) << true << false << 0.0;
    }

    void rule()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, readText);
        QFETCH(bool, number);
        QFETCH(double, expected);
        // out starts at 0, so rows that are not numbers also check that nothing was written.
        double out = 0;
        QCOMPARE(GridNumber(value, &out, readText), number);
        QCOMPARE(out, expected);
        // A null out pointer must be accepted and must give the same verdict.
        QCOMPARE(GridNumber(value, nullptr, readText), number);
    }

    void sameValueAndValueListsAgree_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("wanted");
        QTest::addColumn<bool>("same");
        QTest::newRow("1 = 1.0") << QVariant(1) << QVariant(1.0) << true;
        QTest::newRow("text number") << QVariant(QStringLiteral("2")) << QVariant(2) << true;
        QTest::newRow("true = -1") << QVariant(true) << QVariant(QStringLiteral("-1")) << true;
        // Because true equals -1, it is not equal to 1, although the text "-1" in the row above
        // matches it.
        QTest::newRow("true != 1") << QVariant(true) << QVariant(1) << false;
        QTest::newRow("false = 0") << QVariant(false) << QVariant(0) << true;
        QTest::newRow("texts ignore case")
            << QVariant(QStringLiteral("abc")) << QVariant(QStringLiteral("ABC")) << true;
    }

    void sameValueAndValueListsAgree()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, wanted);
        QFETCH(bool, same);
        // The value list stores one entry under stored and looks it up by wanted, so its found
        // flag must equal sameValue's verdict for every row.
        QCOMPARE(GridModel::sameValue(stored, wanted), same);
        GridValueList list;
        list.add(stored, QStringLiteral("entry"));
        bool found = false;
        list.text(wanted, &found);
        QCOMPARE(found, same);
    }
};

QTEST_GUILESS_MAIN(TestGridNumber)
#include "tst_gridnumber.moc"
