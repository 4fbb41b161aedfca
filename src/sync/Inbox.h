#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace kavrel::sync {

/// What a file waiting in the inbox holds, and the import's table codes for it.
struct InboxFile
{
    QString path;
    enum class Kind { Unknown, ScaleData, ArticleList } kind = Kind::Unknown;
    QStringList codes; // empty: nothing the import reads
    QString problem; // why it cannot be imported, for the ".reason" file
};

/// The files waiting in `folder`, oldest first: regular files only, none that is
/// hidden or still being written by its sender (".part", ".tmp", "~").
QStringList WaitingFiles(const QString& folder);

/// Reads a file once and tells what it holds. A scale data file (".dat", or lines
/// of framed records) gives the tables of the records it holds; the keyboard
/// assignment and the scale's configuration never come from an inbox. A
/// tab-separated list is an article list: "KAS" (articles edited by number), or
/// "Dxx" (every article replaced) for a file named "*.dxx".
InboxFile ClassifyInboxFile(const QString& path);

/// Moves an imported file to "done/<date>/" below the inbox; a name taken there
/// gets a number. The new path, empty when the move failed.
QString MoveToDone(const QString& inbox, const QString& file, const QDate& date);
/// Moves a refused file to "failed/" with "<name>.reason" beside it.
QString MoveToFailed(const QString& inbox, const QString& file, const QString& reason);

} // namespace kavrel::sync
