/*
 * Qt Test suite for report periods: PeriodFor turns a period code and a PeriodInput (two dates and
 * a week range) into a from/to Period, NamedPeriod resolves relative names against a given today,
 * and PeriodTitle and ReportRequestFor turn a period into text. MondayOfIsoWeek underlies the week
 * codes and is checked on its own. The fixture's AppState is made current once, before the
 * data-driven slots run, and the last test also reads locale formats into separate states.
 */
#include "reports/Periods.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"

#include <QtTest>

using namespace kavrel;
using namespace kavrel::reports;

class TestPeriods : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs before every other slot, so each test sees this state as current.
    void initTestCase() { m_state.makeCurrent(); }
    void periodFor_data();
    void periodFor();
    void isoWeeks();
    void namedPeriod_data();
    void namedPeriod();
    void titleKeepsDayAndMonth();
    void titlesNameThePeriodReported_data();
    void titlesNameThePeriodReported();
    void datesInTheLanguageOfTheTexts();

private:
    shell::AppState m_state;
};

void TestPeriods::periodFor_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("second");
    QTest::addColumn<int>("fromWeek");
    QTest::addColumn<int>("toWeek");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // Placeholder for columns a row's code does not read, such as the second date of week rows.
    const QDate any(2024, 6, 15);
    QTest::newRow("P01 dates") << "P01" << QDate(2024, 2, 3) << QDate(2024, 3, 4) << 0 << 0
                               << QDate(2024, 2, 3) << QDate(2024, 3, 4);
    // 1 January 2021 is a Friday: it belongs to the last week of 2020.
    QTest::newRow("P02 2021 week 1") << "P02" << QDate(2021, 5, 1) << any << 1 << 1 << QDate(2021, 1, 4)
                                     << QDate(2021, 1, 10);
    // 1 January 2020 is a Wednesday, so ISO week 1 starts on the Monday before it, 30 December
    // 2019.
    QTest::newRow("P02 2020 week 1") << "P02" << QDate(2020, 5, 1) << any << 1 << 1 << QDate(2019, 12, 30)
                                     << QDate(2020, 1, 5);
    // Week 0 becomes 1 (Monday 1 January 2024) and 60 becomes 53; week 53 is counted on from week
    // 1 (1 January plus 364 days is Monday 30 December), so it ends on Sunday 5 January 2025 even
    // though 2024 has no week 53 of its own.
    QTest::newRow("P02 weeks 0-60 clamp to 1-53")
        << "P02" << QDate(2024, 5, 1) << any << 0 << 60 << QDate(2024, 1, 1) << QDate(2025, 1, 5);
    // Only the first date's year picks the weeks: week 1 of 2023 starts 2 January, plus 63 days is
    // 6 March, and week 11 ends on 19 March.
    QTest::newRow("P02 second year unused") << "P02" << QDate(2023, 5, 1) << QDate(2030, 1, 1) << 10 << 11
                                            << QDate(2023, 3, 6) << QDate(2023, 3, 19);
    // 2026 starts on a Thursday, so week 1 begins 29 December 2025 and week 53 begins 364 days
    // later, on 28 December 2026.
    QTest::newRow("P02 year end week 53")
        << "P02" << QDate(2026, 7, 1) << any << 53 << 53 << QDate(2026, 12, 28) << QDate(2027, 1, 3);
    // 1 January 2027 is a Friday, so week 1 begins 4 January and week 52 begins 357 days later, on
    // 27 December 2027.
    QTest::newRow("P02 week 52 of 2027")
        << "P02" << QDate(2027, 7, 1) << any << 52 << 52 << QDate(2027, 12, 27) << QDate(2028, 1, 2);
    // P03 widens to whole months, from the first day of the first date's month to the last day of
    // the second date's month.
    QTest::newRow("P03 February 2024") << "P03" << QDate(2024, 2, 10) << QDate(2024, 2, 20) << 0 << 0
                                       << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("P03 February 2023") << "P03" << QDate(2023, 2, 10) << QDate(2023, 2, 20) << 0 << 0
                                       << QDate(2023, 2, 1) << QDate(2023, 2, 28);
    // Divisible by 4 but not a leap year.
    QTest::newRow("P03 February 2100") << "P03" << QDate(2100, 2, 10) << QDate(2100, 2, 11) << 0 << 0
                                       << QDate(2100, 2, 1) << QDate(2100, 2, 28);
    // The month range may cross a year end.
    QTest::newRow("P03 over the year end") << "P03" << QDate(2023, 11, 5) << QDate(2024, 1, 5) << 0 << 0
                                           << QDate(2023, 11, 1) << QDate(2024, 1, 31);
    // P04 widens to whole years in the same way.
    QTest::newRow("P04 years") << "P04" << QDate(2023, 6, 6) << QDate(2024, 1, 1) << 0 << 0
                               << QDate(2023, 1, 1) << QDate(2024, 12, 31);
    // An unrecognised code yields a pair of null dates.
    QTest::newRow("unknown code") << "P09" << any << any << 0 << 0 << QDate() << QDate();
}

void TestPeriods::periodFor()
{
    QFETCH(QString, code);
    QFETCH(QDate, first);
    QFETCH(QDate, second);
    QFETCH(int, fromWeek);
    QFETCH(int, toWeek);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    PeriodInput in;
    in.first = first;
    in.second = second;
    in.fromWeek = fromWeek;
    in.toWeek = toWeek;
    const Period p = PeriodFor(code, in);
    QCOMPARE(p.from, from);
    QCOMPARE(p.to, to);
}

// Weeks 0 to 60 are walked for each year, covering years with 52 and 53 ISO weeks.
void TestPeriods::isoWeeks()
{
    // Every week's Monday is a Monday and carries that ISO week number, for weeks 0 to 60.
    for (int year : { 2020, 2021, 2024, 2026, 2027 }) {
        for (int week = 0; week <= 60; ++week) {
            const QDate monday = MondayOfIsoWeek(year, week);
            QCOMPARE(monday.dayOfWeek(), 1);
            // Each step of one week moves exactly 7 days, also past week 53, so the mapping stays
            // linear when weeks are out of range.
            QCOMPARE(MondayOfIsoWeek(year, week + 1), monday.addDays(7));
            // Only weeks 1 to 52 are compared with QDate's ISO number, because week 0 and weeks
            // from 53 on can fall in a neighbouring ISO year.
            if (week >= 1 && week <= 52) {
                int isoYear = 0;
                QCOMPARE(monday.weekNumber(&isoYear), week);
                QCOMPARE(isoYear, year);
            }
        }
    }
}

void TestPeriods::namedPeriod_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("yesterday over the year end")
        << "yesterday" << QDate(2024, 1, 1) << QDate(2023, 12, 31) << QDate(2023, 12, 31);
    // 3 January 2024 is a Wednesday; last week is the whole Monday to Sunday before the current
    // week.
    QTest::newRow("last week from a Wednesday")
        << "last-week" << QDate(2024, 1, 3) << QDate(2023, 12, 25) << QDate(2023, 12, 31);
    // On a Monday the current week has just begun, yet the previous full week is still reported.
    QTest::newRow("last week from a Monday")
        << "last-week" << QDate(2024, 1, 8) << QDate(2024, 1, 1) << QDate(2024, 1, 7);
    QTest::newRow("last month leap February")
        << "last-month" << QDate(2024, 3, 15) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("last month in January")
        << "last-month" << QDate(2024, 1, 15) << QDate(2023, 12, 1) << QDate(2023, 12, 31);
    QTest::newRow("last year") << "last-year" << QDate(2024, 7, 7) << QDate(2023, 1, 1)
                               << QDate(2023, 12, 31);
    // An unknown name yields null dates, as an unknown code does.
    QTest::newRow("unknown") << "tomorrow" << QDate(2024, 7, 7) << QDate() << QDate();
}

void TestPeriods::namedPeriod()
{
    QFETCH(QString, name);
    QFETCH(QDate, today);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    const Period p = NamedPeriod(name, today);
    QCOMPARE(p.from, from);
    QCOMPARE(p.to, to);
}

void TestPeriods::titleKeepsDayAndMonth()
{
    PeriodInput in;
    in.first = QDate(2024, 2, 3);
    in.second = QDate(2024, 3, 4);
    const Period p = PeriodFor(QStringLiteral("P01"), in);
    // The period stays a pair of dates: 3 February is never read back as 2 March.
    const QString us
        = PeriodTitle(QStringLiteral("P01"), in, p, QStringLiteral("MM/dd/yyyy"), QStringLiteral("/"));
    const QString de
        = PeriodTitle(QStringLiteral("P01"), in, p, QStringLiteral("dd.MM.yyyy"), QStringLiteral("."));
    // Each format writes the same two dates in its own order, so the day and the month are not
    // swapped.
    QVERIFY2(us.contains(QStringLiteral("02/03/2024")) && us.contains(QStringLiteral("03/04/2024")),
        qPrintable(us));
    QVERIFY2(de.contains(QStringLiteral("03.02.2024")) && de.contains(QStringLiteral("04.03.2024")),
        qPrintable(de));
    QCOMPARE(p.from, QDate(2024, 2, 3));
    // The request is the code, the title and trailing separators: one for P01, two for P03.
    QCOMPARE(ReportRequestFor(QStringLiteral("P01"), de), QStringLiteral("P01;") + de + QStringLiteral(";"));
    QCOMPARE(ReportRequestFor(QStringLiteral("P03"), QStringLiteral("x")), QStringLiteral("P03;x;;"));
    // A P03 title names months as month and year, with no day and no leading zero, e.g. "2.2024"
    // and "3.2024".
    const QString months = PeriodTitle(QStringLiteral("P03"), in, PeriodFor(QStringLiteral("P03"), in),
        QStringLiteral("dd.MM.yyyy"), QStringLiteral("."));
    QVERIFY2(months.contains(QStringLiteral(" 2.2024 ")) && months.endsWith(QStringLiteral(" 3.2024")),
        qPrintable(months));
}

void TestPeriods::titlesNameThePeriodReported_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("title");
    // Text 1119 "von Datum", 1120 "bis Datum", 2693/2694 months, 2695/2696 years.
    QTest::newRow("P04 one day is named by its date")
        << "P04" << QDate(2025, 3, 4) << QDate(2025, 3, 4) << " {1119} 04.03.2025 {1120} 04.03.2025";
    // A range of whole years is named by its years through texts 2695 and 2696, with no leading
    // space.
    QTest::newRow("P04 whole years") << "P04" << QDate(2024, 1, 1) << QDate(2025, 12, 31)
                                     << "{2695} 2024 {2696} 2025";
    // Seven days are no whole month, so P03 falls back to naming both dates.
    QTest::newRow("P03 last week is named by its dates")
        << "P03" << QDate(2026, 12, 7) << QDate(2026, 12, 13) << " {1119} 07.12.2026 {1120} 13.12.2026";
    QTest::newRow("P03 whole months")
        << "P03" << QDate(2026, 11, 1) << QDate(2026, 12, 31) << " {2693} 11.2026 {2694} 12.2026";
    // A single whole month under P04 is still named by its dates, since it is no whole year.
    QTest::newRow("P04 a month is no year")
        << "P04" << QDate(2026, 1, 1) << QDate(2026, 1, 31) << " {1119} 01.01.2026 {1120} 31.01.2026";
}

void TestPeriods::titlesNameThePeriodReported()
{
    QFETCH(QString, code);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, title);
    // Placeholders become the current texts, so the expected titles follow the current language.
    for (const int n : { 1119, 1120, 2693, 2694, 2695, 2696 }) {
        title.replace(QStringLiteral("{%1}").arg(n), shell::GetResText(n));
    }
    // As the command line asks: the pickers hold the two dates of the period.
    PeriodInput in;
    in.first = from;
    in.second = to;
    QCOMPARE(PeriodTitle(code, in, { from, to }, QStringLiteral("dd.MM.yyyy"), QStringLiteral(".")), title);
}

void TestPeriods::datesInTheLanguageOfTheTexts()
{
    // Under a C locale with German texts, dates read as German ones.
    shell::AppState state;
    // Language 1 with the C locale makes ReadLocaleFormats produce German conventions, as the
    // checks below show.
    state.settings.language = 1;
    shell::ReadLocaleFormats(state, QLocale::c());
    QCOMPARE(state.locale.decimalChar, QLatin1Char(','));
    QCOMPARE(state.locale.dateSeparator, QStringLiteral("."));
    // LocaleFor swaps the C locale for a German one, used here for day and month names.
    const QLocale german = shell::LocaleFor(QLocale::c(), 1);
    const QDate d(2026, 12, 14);
    QCOMPARE(german.toString(d, state.locale.shortDateFormat), QStringLiteral("14.12.26"));
    QCOMPARE(german.toString(d, QStringLiteral("dddd, d. MMMM yyyy")),
        QStringLiteral("Montag, 14. Dezember 2026"));
    // The titles write month names in the default locale, which the program sets so.
    const QLocale before;
    QLocale::setDefault(german);
    PeriodInput in;
    in.first = in.second = d;
    QVERIFY(
        PeriodTitle(QStringLiteral("P01"), in, { d, d }, QStringLiteral("d. MMMM yyyy"), QStringLiteral("."))
            .contains(QStringLiteral("14. Dezember 2026")));
    QLocale::setDefault(before);
    // A real locale of the system stays in charge.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    shell::ReadLocaleFormats(state, us);
    QCOMPARE(state.locale.decimalChar, QLatin1Char('.'));
    // A real system locale is returned unchanged, whatever the language setting.
    QCOMPARE(shell::LocaleFor(us, 1), us);
}

// Builds a main on QCoreApplication, without a GUI; the moc include below is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPeriods)
#include "tst_periods.moc"
