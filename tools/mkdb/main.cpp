// Builds the shipped databases from the installation data text at build time.
#include "datastore/InstallationData.h"

#include <QCoreApplication>
#include <QTextStream>

// Takes exactly two arguments, so arguments() has three entries with the program name. Exits with
// 2 on wrong usage and with 1 on an InstallationError or any other std::exception. Exits with 0
// after printing one "built" line per file returned.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: kavrel-mkdb <data folder of the source tree> <output folder>\n";
        return 2;
    }
    try {
        const QStringList built = kavrel::datastore::BuildShippedDatabases(args.at(1), args.at(2));
        QTextStream out(stdout);
        for (const QString& file : built) {
            out << "built " << file << '\n';
        }
    } catch (const kavrel::datastore::InstallationError& e) {
        err << e.message() << '\n';
        return 1;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
    return 0;
}
