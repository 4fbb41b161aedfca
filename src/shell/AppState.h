#pragma once

#include "datastore/DatabaseSet.h"

#include <QChar>
#include <QString>

namespace kavrel::shell {

/// The workstation's settings as read from its INI file.
struct Settings
{
    QString dataPath = QStringLiteral("?");
    bool dataPathValid = false;
    /// [Database] Server: the shared databases on a PostgreSQL server (a libpq
    /// connection string or service name, never with a password); empty = files.
    QString server;
    QString scalecomPath = QStringLiteral("?");
    qint64 flags = 0;
    int language = 1;
    QString position = QStringLiteral("?");
    QString version = QStringLiteral("?");
    int comPort = 1;
    int testMode = 0;
    int keyboard = 0;
    int stdPort = 1;
    QString ip;
    int bgColor = 9107443;
    QString standardPrinter = QStringLiteral("?");
    int treeWidth = 0; // pixels the user gave the browser's tree; 0 = fit its names
    // Ports of the scale connection; overridable for tests and unusual networks.
    int scalePort = 3000;
    int backPort = 3001;
};

/// The user's number and date formats.
struct LocaleFormats
{
    QChar decimalChar = QLatin1Char('.');
    QChar moneyDecimalChar = QLatin1Char('.');
    QString dateSeparator;
    QString shortDateFormat;
};

/// Where the texts come from and how they are shown.
struct TextState
{
    int languageOffset = 0;
    int textTestMode = 0;
    bool fromStrings = false; // text source: STRINGS of the resource database
    QString appCaption; // "%AppCaption"
};

/// The process-wide values of a run. The programs own one; tests make their own
/// with temporary folders and make it current.
class AppState
{
public:
    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    /// The state that free functions such as `GetResText` work on.
    static AppState& current();
    /// Whether there is a current state (widgets used on their own have none).
    static bool hasCurrent();
    void makeCurrent();

    QString programPath; // folder of the program, no trailing separator
    QString computerName; // host name
    QString programName = QStringLiteral("KAVREL"); // INI file base name
    Settings settings;
    LocaleFormats locale;
    TextState texts;

    QString customerName;
    bool firstSetup = false;
    bool formLoading = false;
    int menuChoice = 0;
    int scaleModel = 1;
    int topFormState = 0;

    // Requests handed between windows.
    QString editRequest;
    int editMode = 0;
    QString newRecordTable;
    QString searchText;
    QString currentTableKey;
    QString reportRequest;
    QString pickRequest;
    int exportMode = 0;

    datastore::DatabaseSet dbs;

private:
    AppState* m_previous = nullptr;
};

} // namespace kavrel::shell
