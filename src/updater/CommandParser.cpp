/*
 * Turns raw EXEC lines into Command values: GetField splits at "|" to find the verb and its
 * fields, splitWords breaks a program line into words, and parseCommand joins both with
 * placeholder replacement. Checks run in a fixed order (skip, too long, $FILECOPY, then the run
 * checks), and each returns at the first problem.
 */
#include "updater/CommandParser.h"

#include "updater/CommandFile.h"

namespace kavrel::updater {

namespace {

    QString stripQuotes(const QString& text)
    {
        // Only one enclosing pair of double quotes is removed; a lone '"' is kept.
        if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
            return text.mid(1, text.size() - 2);
        }
        return text;
    }

} // namespace

QString GetField(const QString& text, QChar separator, int n)
{
    // "a|b" becomes "a|b|" and splits into "a", "b", ""; n = 2 gives "b", n = 3 gives "" because
    // index 2 is the trailing empty entry.
    const QStringList fields = (text + separator).split(separator);
    const int index = n <= 1 ? 0 : n - 1;
    // The appended separator makes a last, empty entry that is not a field.
    return index < fields.size() - 1 ? fields.at(index) : QString();
}

bool splitWords(const QString& text, QStringList* words)
{
    QStringList result;
    QString word;
    // inWord lets a quoted empty word such as '' be kept as "", unlike plain blanks that produce
    // no word.
    bool inWord = false;
    enum { Plain, Single, Double } state = Plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (state) {
        case Single:
            if (c == QLatin1Char('\'')) {
                state = Plain;
            } else {
                word += c;
            }
            break;
        case Double:
            if (c == QLatin1Char('"')) {
                state = Plain;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size()
                && QStringLiteral("$`\"\\").contains(text.at(i + 1))) {
                word += text.at(++i);
            } else {
                word += c;
            }
            break;
        case Plain:
            if (c.isSpace()) {
                if (inWord) {
                    result << word;
                    word.clear();
                    inWord = false;
                }
            } else if (c == QLatin1Char('\'')) {
                state = Single;
                inWord = true;
            } else if (c == QLatin1Char('"')) {
                state = Double;
                inWord = true;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                word += text.at(++i);
                inWord = true;
            } else {
                word += c;
                inWord = true;
            }
            break;
        }
    }
    // On an unclosed quote the words collected so far are dropped and *words is left untouched.
    if (state != Plain) {
        return false;
    }
    if (inWord) {
        result << word;
    }
    if (words) {
        *words = result;
    }
    return true;
}

Command parseCommand(const QString& raw, const Placeholders& placeholders)
{
    Command command;
    // text is filled first, so skipped and rejected commands still carry the replaced line for the
    // log.
    command.text = placeholders.apply(raw);
    if (raw == CommandFile::Missing || raw.trimmed().isEmpty()) {
        command.kind = Command::Kind::Skip;
        return command;
    }
    // The length limit is measured on the raw line, before placeholders are replaced.
    if (CommandFile::isTooLong(raw)) {
        command.kind = Command::Kind::Run;
        command.problem = Command::Problem::TooLong;
        return command;
    }

    const QString verb = GetField(raw, QLatin1Char('|'), 1).trimmed();
    if (verb.compare(QLatin1String("$FILECOPY"), Qt::CaseInsensitive) == 0) {
        command.kind = Command::Kind::FileCopy;
        // Placeholders are replaced before trimming and stripping quotes; an empty source or
        // target is flagged while kind stays FileCopy.
        command.source = stripQuotes(placeholders.apply(GetField(raw, QLatin1Char('|'), 2)).trimmed());
        command.target = stripQuotes(placeholders.apply(GetField(raw, QLatin1Char('|'), 3)).trimmed());
        if (command.source.isEmpty() || command.target.isEmpty()) {
            command.problem = Command::Problem::CopyNeedsTwoFiles;
        }
        return command;
    }

    command.kind = Command::Kind::Run;
    const bool isRun = verb.compare(QLatin1String("$RUN"), Qt::CaseInsensitive) == 0;
    // With any verb other than $RUN the whole raw line, "|" included, is the program line.
    const QString line = isRun ? GetField(raw, QLatin1Char('|'), 2).trimmed() : raw;
    // "$RUN" has one field: text after a further "|" would be dropped unseen.
    if (isRun && !raw.section(QLatin1Char('|'), 2).trimmed().isEmpty()) {
        command.problem = Command::Problem::ExtraFields;
        return command;
    }
    QStringList words;
    if (!splitWords(line, &words)) {
        command.problem = Command::Problem::UnclosedQuote;
        return command;
    }
    // Replacing after splitting keeps a placeholder value with blanks inside a single word.
    for (QString& word : words) {
        word = placeholders.apply(word);
    }
    // A line like '"" arg' gives an empty first word and counts as having no program.
    if (words.isEmpty() || words.constFirst().isEmpty()) {
        command.problem = Command::Problem::NoProgram;
        return command;
    }
    command.program = words.takeFirst();
    command.arguments = words;
    return command;
}

} // namespace kavrel::updater
