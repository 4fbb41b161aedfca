/*
 * Holds the update manager's own wording for every Text id in four languages, local wordings for a
 * few common errno messages, and the choice of a Language from a QLocale. Both lookups are linear
 * scans of constant tables, which are small enough that no index is kept. text() falls back to
 * German for a language without its own case and to an empty string for an id with no row.
 * systemErrorText() falls back to the caller's text. Rows holds one entry per Text enumerator, in
 * enumerator order, and its declared size of 49 matches that count.
 */
#include "updater/UpdateTexts.h"

#include <array>

namespace kavrel::updater {

namespace {

    // One Text id with its four wordings as UTF-8 literals, so umlauts such as "ü" must go through
    // fromUtf8 and not Latin-1. Placeholders %1 and %2 are filled by the caller with arg(), so
    // every language must keep the same placeholders.
    struct Row
    {
        Text id;
        // The reference wording, returned whenever the requested language is German or is not one
        // of the three other cases.
        const char* german;
        // Mostly identical to German; the Swiss spelling shows only where German uses "ß", e.g.
        // "Schliessen" for EditClose.
        const char* swissGerman;
        const char* english;
        const char* dutch;
    };

    // German is the reference wording; the log lines keep their historic spacing.
    constexpr std::array<Row, 49> Rows { {
        { Text::InstallCaption, "Update ausführen", "Update ausführen", "Run update", "Update uitvoeren" },
        { Text::EditCaption, "Befehlsdatei editieren", "Befehlsdatei editieren", "Edit command file",
            "Opdrachtbestand bewerken" },
        { Text::EditApplication, "Applikation", "Applikation", "Application", "Applicatie" },
        { Text::EditCommandCount, "Anzahl Befehle", "Anzahl Befehle", "Number of commands",
            "Aantal opdrachten" },
        { Text::EditCommandColumn, "Befehl", "Befehl", "Command", "Opdracht" },
        { Text::EditClose, "Schließen", "Schliessen", "Close", "Sluiten" },
        { Text::EditSave, "Speichern", "Speichern", "Save", "Opslaan" },
        { Text::EditTooLong, "Befehl %1 ist länger als %2 Zeichen und kann nicht gespeichert werden.",
            "Befehl %1 ist länger als %2 Zeichen und kann nicht gespeichert werden.",
            "Command %1 is longer than %2 characters and cannot be saved.",
            "Opdracht %1 is langer dan %2 tekens en kan niet worden opgeslagen." },
        { Text::EditSaveFailed, "Die Befehlsdatei konnte nicht gespeichert werden: ",
            "Die Befehlsdatei konnte nicht gespeichert werden: ", "The command file could not be saved: ",
            "Het opdrachtbestand kon niet worden opgeslagen: " },
        { Text::NoticeTitle, "Hinweis", "Hinweis", "Note", "Opmerking" },
        { Text::InstalledOn,
            "Installation am: ", "Installation am: ", "Installation on: ", "Installatie op: " },
        { Text::WindowsFolder,
            "Windowsverzeichnis:  ", "Windowsverzeichnis:  ", "Windows folder:  ", "Windowsmap:  " },
        { Text::ProgramFilesFolder,
            "Programmverzeichnis: ", "Programmverzeichnis: ", "Program folder: ", "Programmamap: " },
        { Text::InstallFolder, "Installationsverzeichnis:  ", "Installationsverzeichnis:  ",
            "Installation folder:  ", "Installatiemap:  " },
        { Text::Installing, "Installiere: ", "Installiere: ", "Installing: ", "Installeer: " },
        { Text::Path, "Pfad: ", "Pfad: ", "Path: ", "Pad: " },
        { Text::UserName, "Username ", "Username ", "User name ", "Gebruikersnaam " },
        { Text::ExeName, "ExeName ", "ExeName ", "ExeName ", "ExeName " },
        { Text::ExeNamePath, "ExeName Path ", "ExeName Path ", "ExeName Path ", "ExeName Path " },
        { Text::NotFound, "Programm Path für %1 für Update nicht gefunden!",
            "Programm Path für %1 für Update nicht gefunden!", "Program path of %1 for the update not found!",
            "Programmapad van %1 voor de update niet gevonden!" },
        { Text::CommandFileMissing, "Keine Update-Liste gefunden: %1 fehlt. Es gibt nichts zu installieren.",
            "Keine Update-Liste gefunden: %1 fehlt. Es gibt nichts zu installieren.",
            "No update list found: %1 is missing. There is nothing to install.",
            "Geen updatelijst gevonden: %1 ontbreekt. Er is niets te installeren." },
        { Text::ApplicationFolder, "Anwendungsverzeichnis:  ", "Anwendungsverzeichnis:  ",
            "Application folder:  ", "Applicatiemap:  " },
        { Text::ApplicationFolderMissing,
            "Das Anwendungsverzeichnis existiert nicht: ", "Das Anwendungsverzeichnis existiert nicht: ",
            "The application folder does not exist: ", "De applicatiemap bestaat niet: " },
        { Text::ProgramsFolder, "Programmordner ", "Programmordner ", "Program files folder ",
            "Programmabestandenmap " },
        { Text::ProgramNotInFolder,
            "%1 liegt nicht im Anwendungsverzeichnis %2: die Programme sind dort nicht installiert.",
            "%1 liegt nicht im Anwendungsverzeichnis %2: die Programme sind dort nicht installiert.",
            "%1 is not in the application folder %2: the programs are not installed there.",
            "%1 staat niet in de applicatiemap %2: de programma's zijn daar niet geïnstalleerd." },
        { Text::CommandCount, "Befehle: ", "Befehle: ", "Commands: ", "Opdrachten: " },
        { Text::CommandCountInvalid, "Die Anzahl der Befehle (Execute) ist ungültig: ",
            "Die Anzahl der Befehle (Execute) ist ungültig: ",
            "The number of commands (Execute) is invalid: ",
            "Het aantal opdrachten (Execute) is ongeldig: " },
        { Text::CommandTooLong,
            "Befehl %1 ist länger als %2 Zeichen: ", "Befehl %1 ist länger als %2 Zeichen: ",
            "Command %1 is longer than %2 characters: ", "Opdracht %1 is langer dan %2 tekens: " },
        { Text::CommandInvalid, "Befehl %1 ist ungültig (%2): ", "Befehl %1 ist ungültig (%2): ",
            "Command %1 is invalid (%2): ", "Opdracht %1 is ongeldig (%2): " },
        { Text::UnclosedQuote, "Anführungszeichen nicht geschlossen", "Anführungszeichen nicht geschlossen",
            "unclosed quote", "aanhalingsteken niet gesloten" },
        { Text::NoProgram, "kein Programm angegeben", "kein Programm angegeben", "no program given",
            "geen programma opgegeven" },
        { Text::CopyNeedsTwoFiles, "Quelle und Ziel erforderlich", "Quelle und Ziel erforderlich",
            "source and target required", "bron en doel vereist" },
        { Text::ExtraFields, "Text nach einem zweiten \"|\"", "Text nach einem zweiten \"|\"",
            "text after a second \"|\"", "tekst na een tweede \"|\"" },
        { Text::NothingChanged, "Update abgebrochen, es wurde nichts geändert.",
            "Update abgebrochen, es wurde nichts geändert.", "Update stopped, nothing was changed.",
            "Update afgebroken, er is niets gewijzigd." },
        { Text::Error, "Fehler: ", "Fehler: ", "Error: ", "Fout: " },
        { Text::BackupFolder, "Sicherung: ", "Sicherung: ", "Backup: ", "Back-up: " },
        { Text::BackupFailed, "Sicherung fehlgeschlagen: ", "Sicherung fehlgeschlagen: ", "Backup failed: ",
            "Back-up mislukt: " },
        { Text::BackedUp, "Gesichert: ", "Gesichert: ", "Backed up: ", "Opgeslagen: " },
        { Text::BackupMissing, "Nicht vorhanden, nicht gesichert: ", "Nicht vorhanden, nicht gesichert: ",
            "Not present, not backed up: ", "Niet aanwezig, geen back-up: " },
        { Text::ProcessNumber, "Prozessnummer: ", "Prozessnummer: ", "Process number: ", "Procesnummer: " },
        { Text::ProgramNotFound, "Fehler: Programm nicht gefunden: ", "Fehler: Programm nicht gefunden: ",
            "Error: program not found: ", "Fout: programma niet gevonden: " },
        { Text::ProgramNotExecutable,
            "Fehler: Programm nicht ausführbar: ", "Fehler: Programm nicht ausführbar: ",
            "Error: program not executable: ", "Fout: programma niet uitvoerbaar: " },
        { Text::ProgramFailedToStart, "Fehler: Programm konnte nicht gestartet werden: ",
            "Fehler: Programm konnte nicht gestartet werden: ", "Error: program could not be started: ",
            "Fout: programma kon niet worden gestart: " },
        { Text::ProgramExitCode,
            "Fehler: Programm endete mit Code %1: ", "Fehler: Programm endete mit Code %1: ",
            "Error: program ended with code %1: ", "Fout: programma eindigde met code %1: " },
        { Text::ProgramCrashed, "Fehler: Programm abgestürzt: ", "Fehler: Programm abgestürzt: ",
            "Error: program crashed: ", "Fout: programma vastgelopen: " },
        { Text::Cancelled, "Abgebrochen durch den Benutzer, weitere Befehle werden nicht ausgeführt.",
            "Abgebrochen durch den Benutzer, weitere Befehle werden nicht ausgeführt.",
            "Cancelled by the user, no further commands are run.",
            "Afgebroken door de gebruiker, verdere opdrachten worden niet uitgevoerd." },
        { Text::Finished, "Update beendet.", "Update beendet.", "Update finished.", "Update voltooid." },
        { Text::FinishedWithErrors, "Update mit Fehlern beendet.", "Update mit Fehlern beendet.",
            "Update finished with errors.", "Update voltooid met fouten." },
        { Text::DateFormat, "dd.MM.yyyy", "dd.MM.yyyy", "yyyy-MM-dd", "dd-MM-yyyy" },
    } };

} // namespace

// Scans Rows for the first row with this id and returns that row's wording for the language. For
// example, text(Text::EditClose, Language::SwissGerman) reaches the EditClose row and returns
// "Schliessen".
QString text(Text id, Language language)
{
    // Linear search over the 49 rows; if an id occurred twice, the earlier row would win.
    for (const Row& row : Rows) {
        if (row.id != id) {
            continue;
        }
        // German is handled by breaking out to the shared return below. A Language value outside
        // the four enumerators also takes no case and ends there, so any such value reads German.
        switch (language) {
        case Language::SwissGerman:
            return QString::fromUtf8(row.swissGerman);
        case Language::English:
            return QString::fromUtf8(row.english);
        case Language::Dutch:
            return QString::fromUtf8(row.dutch);
        case Language::German:
            break;
        }
        return QString::fromUtf8(row.german);
    }
    // Reached only for an id with no row; callers then get an empty QString, and arg() on it
    // yields nothing useful.
    return {};
}

// Maps a Qt locale onto the four supported languages. For example, de_CH gives SwissGerman, de_AT
// gives German, nl_BE gives Dutch, and fr_FR falls to the default and gives German.
Language languageForLocale(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::German:
        // German is split by territory, because the same language code covers both Germany and
        // Switzerland.
        return locale.territory() == QLocale::Switzerland ? Language::SwissGerman : Language::German;
    case QLocale::SwissGerman:
        // A locale whose language is Qt's separate Swiss German (not German with a Swiss
        // territory) also lands here.
        return Language::SwissGerman;
    case QLocale::English:
        return Language::English;
    case QLocale::Dutch:
        return Language::Dutch;
    default:
        // Any other language, including a C or unset locale, gets the reference wording rather
        // than an empty or English one.
        return Language::German;
    }
}

// Rewords a numeric error for the log's language. For example, systemErrorText(13, fallback,
// Language::English) returns "Permission denied", while a number not in the table, such as 4,
// returns fallback unchanged whatever the language.
QString systemErrorText(int number, const QString& fallback, Language language)
{
    // A local table with no Swiss column, because Swiss German shares the German wording.
    struct ErrorRow
    {
        int number;
        const char* german;
        const char* english;
        const char* dutch;
    };
    // errno values of Linux
    static constexpr ErrorRow Errors[] = {
        { 1, "Vorgang nicht erlaubt", "Operation not permitted", "Bewerking niet toegestaan" },
        { 2, "Datei oder Verzeichnis nicht gefunden", "No such file or directory",
            "Bestand of map niet gevonden" },
        { 5, "Ein-/Ausgabefehler", "Input/output error", "Invoer-/uitvoerfout" },
        { 13, "Keine Berechtigung", "Permission denied", "Geen toegang" },
        { 16, "Gerät oder Datei in Benutzung", "Device or resource busy", "Apparaat of bestand in gebruik" },
        { 17, "Die Datei existiert bereits", "File exists", "Bestand bestaat al" },
        { 18, "Ungültige Verknüpfung über Gerätegrenzen hinweg", "Invalid cross-device link",
            "Ongeldige koppeling tussen apparaten" },
        { 20, "Ist kein Verzeichnis", "Not a directory", "Is geen map" },
        { 21, "Ist ein Verzeichnis", "Is a directory", "Is een map" },
        { 26, "Programmdatei wird gerade ausgeführt", "Text file busy", "Programmabestand is in gebruik" },
        { 28, "Auf dem Gerät ist kein Speicherplatz mehr verfügbar", "No space left on device",
            "Geen ruimte meer op het apparaat" },
        { 30, "Dateisystem ist nur lesbar", "Read-only file system", "Alleen-lezen bestandssysteem" },
        { 36, "Der Dateiname ist zu lang", "File name too long", "Bestandsnaam te lang" },
    };
    // Each number appears once, so the first matching row is the only one.
    for (const ErrorRow& row : Errors) {
        if (row.number != number) {
            continue;
        }
        switch (language) {
        case Language::German:
        // Swiss German deliberately shares the German column.
        case Language::SwissGerman:
            return QString::fromUtf8(row.german);
        case Language::English:
            return QString::fromUtf8(row.english);
        case Language::Dutch:
            return QString::fromUtf8(row.dutch);
        }
    }
    // Reached for any number not in the table, and also when a matching row's language is outside
    // the four cases, since that switch then does not return.
    return fallback;
}

} // namespace kavrel::updater
