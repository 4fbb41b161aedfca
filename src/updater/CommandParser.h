#pragma once

#include "updater/Placeholders.h"

#include <QString>
#include <QStringList>

namespace kavrel::updater {

/// One line of the `EXEC` section, ready to execute.
struct Command
{
    enum class Kind {
        Skip, ///< "?" (missing key) or a blank value
        Run, ///< "$RUN" or any other text: start a program and wait for it
        FileCopy, ///< "$FILECOPY": copy source over target
    };
    enum class Problem {
        None,
        TooLong,
        UnclosedQuote,
        NoProgram,
        CopyNeedsTwoFiles,
        ExtraFields, ///< "$RUN" with text after a second "|"
    };

    Kind kind = Kind::Skip;
    Problem problem = Problem::None;
    /// The command with its placeholders replaced, as it is logged.
    QString text;
    QString program;
    QStringList arguments;
    QString source;
    QString target;
};

/// `GetField`: field n (from 1; 0 counts as 1) of text split at separator; "" when missing.
QString GetField(const QString& text, QChar separator, int n);

/// Splits a command line into words the way a POSIX shell splits words, without
/// running a shell: blanks separate words; '...' keeps everything literally;
/// "..." keeps blanks and lets a backslash escape $ ` " \ ; outside quotes a
/// backslash escapes the next character. No variables, globbing, pipes or
/// redirections: those characters are plain text. False on an unclosed quote.
bool splitWords(const QString& text, QStringList* words);

/// Turns a command of the command file into something to execute. Placeholders
/// are replaced inside each word after splitting, so a folder with blanks or
/// quotes in its name stays one argument.
Command parseCommand(const QString& raw, const Placeholders& placeholders);

} // namespace kavrel::updater
