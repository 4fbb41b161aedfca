/*
 * Builds fixed-width scale transaction lines as text for the intake tests, and sets up an
 * application state with demo databases in temporary folders. LY() joins a receipt header with two
 * ArticleField() blocks, and LQ() lays out two payments; both rely on Digits() for zero-padded
 * numbers. DemoData does all its setup in its constructor in a set order and reports success in
 * `opened`.
 */
#pragma once

// A demo data folder with open databases, and builders for the scale's
// transaction lines, for the transport and sales intake tests.

#include "datastore/InstallationData.h"
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Startup.h"
#include "shell/Texts.h"
#include "support/TestBackend.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QString>
#include <QTest>

#include <memory>

namespace kavrel::testfixtures {

/// One article of an "LY" line.
struct Art
{
    int number = 0;
    int weight = 0;
    char sign = '0';
    qint64 amount = 0;
    qint64 price = 0;
    int type = 0;
    int vat = 700;
    int discount = 0;
};

inline QString Digits(qint64 value, int width)
{
    // Pads on the left with zeros to at least `width` and never cuts, e.g. Digits(42, 5) gives
    // "00042". A wider value makes the line longer.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

inline QString ArticleField(const Art& a)
{
    // The field is 36 characters: 6 + 6 + 1 + 9 + 7 + 1 + 4 + 2.
    return Digits(a.number, 6) + Digits(a.weight, 6) + QLatin1Char(a.sign) + Digits(a.amount, 9)
        + Digits(a.price, 7) + Digits(a.type, 1) + Digits(a.vat, 4) + Digits(a.discount, 2);
}

/// A 130-character "LY" line.
inline QString LY(int receipt, int sequence, qint64 total, const Art& a1, const Art& a2 = {}, char sign = '0',
    int seller = 1, const QString& date = QStringLiteral("050324"),
    const QString& time = QStringLiteral("0907"), QChar key = QLatin1Char('A'))
{
    QString l = QStringLiteral("00LY00") + key + Digits(receipt, 6) + Digits(42, 5) + Digits(3, 2)
        + Digits(sequence, 2) + QLatin1Char(sign) + Digits(total, 9) + Digits(seller, 5) + Digits(0, 2)
        + QStringLiteral("00000") + ArticleField(a1) + QStringLiteral("00") + ArticleField(a2)
        + QStringLiteral("00") + time + date;
    // 7 + 6 + 5 + 2 + 2 + 1 + 9 + 5 + 2 + 5 + 36 + 2 + 36 + 2 + 4 + 6 = 130. In debug builds, a
    // value wider than its field trips this.
    Q_ASSERT(l.size() == 130);
    return l;
}

/// A 130-character "LQ" line.
inline QString LQ(int kind1, qint64 pay1, int kind2 = 0, qint64 pay2 = 0, char sign1 = '0')
{
    QString l = QStringLiteral("00LQ00") + QString(30, QLatin1Char('0')) + Digits(kind1, 1)
        + QLatin1Char(sign1) + Digits(pay1, 9) + Digits(kind2, 1) + QLatin1Char('0') + Digits(pay2, 9);
    // The fields end at 58 characters, and the rest is filled with '0' to 130.
    return l + QString(130 - l.size(), QLatin1Char('0'));
}

/// A program folder with the demo data laid out and the databases open.
class DemoData
{
public:
    DemoData()
    {
        // Points to the install data under the build folder only when the variable is not already
        // set.
        if (qEnvironmentVariableIsEmpty("KAVREL_INSTALL_DATA")) {
            qputenv("KAVREL_INSTALL_DATA", (qgetenv("KAVREL_BINARY_DIR") + "/bin/install"));
        }
        state = std::make_unique<shell::AppState>();
        state->makeCurrent();
        state->programPath = folders.programPath();
        QDir().mkpath(folders.programPath());
        const QString server = testsupport::layOutDatabases(
            folders.dataPath(), folders.programPath(), true, datastore::ShippedFolder());
        shell::ReadSettings(*state);
        shell::InitLanguage(*state);
        // The data path and server are set after ReadSettings, so they replace any value it left.
        // They are set before DeriveDatabasePaths, which builds on them.
        state->settings.dataPath = folders.dataPath();
        state->settings.server = server;
        shell::DeriveDatabasePaths(*state);
        // `opened` needs OpenDatabases to return nothing and both the sales and sys databases to
        // be open.
        opened = shell::OpenDatabases(*state).isEmpty() && state->dbs.sales.open && state->dbs.sys.open;
        shell::ReadScaleModel(*state);
    }
    ~DemoData() { state->dbs.closeAll(); }

    // Declared before `state`, so the folders are destroyed after it and after closeAll() in the
    // destructor.
    testsupport::TestFolders folders;
    std::unique_ptr<shell::AppState> state;
    bool opened = false;
};

} // namespace kavrel::testfixtures
