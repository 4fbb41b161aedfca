#pragma once

#include <QLocale>
#include <QString>

namespace kavrel::updater {

/// Languages of the update manager's own texts, in the order the editor numbers them.
enum class Language {
    German = 1,
    SwissGerman = 2,
    English = 3,
    Dutch = 4,
};

/// Every text the update manager shows or logs. The update manager links
/// nothing of the editor, so it carries its own small table.
enum class Text {
    InstallCaption,
    EditCaption,
    EditApplication,
    EditCommandCount,
    EditCommandColumn,
    EditClose,
    EditSave,
    EditTooLong,
    EditSaveFailed,
    NoticeTitle,
    InstalledOn,
    WindowsFolder,
    ProgramFilesFolder,
    InstallFolder,
    Installing,
    Path,
    UserName,
    ExeName,
    ExeNamePath,
    NotFound,
    CommandFileMissing,
    ApplicationFolder,
    ApplicationFolderMissing,
    ProgramsFolder,
    ProgramNotInFolder,
    CommandCount,
    CommandCountInvalid,
    CommandTooLong,
    CommandInvalid,
    UnclosedQuote,
    NoProgram,
    CopyNeedsTwoFiles,
    ExtraFields,
    NothingChanged,
    Error,
    BackupFolder,
    BackupFailed,
    BackedUp,
    BackupMissing,
    ProcessNumber,
    ProgramNotFound,
    ProgramNotExecutable,
    ProgramFailedToStart,
    ProgramExitCode,
    ProgramCrashed,
    Cancelled,
    Finished,
    FinishedWithErrors,
    DateFormat,
};

/// The text in the given language; German where a language lacks it.
QString text(Text id, Language language);

/// A system error (errno) in the given language: the common file errors are
/// worded here, so that a German log does not speak the C library's English;
/// others keep the system's `fallback` text.
QString systemErrorText(int number, const QString& fallback, Language language);

/// The language for a locale: Swiss German for de_CH, German, Dutch and
/// English by their language, German (the reference) for everything else.
Language languageForLocale(const QLocale& locale);

} // namespace kavrel::updater
