// What the window does with its command line. The window takes no options,
// only the names of files to open (a desktop's "Open with"): one picture,
// several pictures as a stack of pages, or a stack's manifest.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quadrata {

struct TStartupArguments {
    // The file to open once the window is shown; empty for none.
    QString FileToOpen;
    // Two or more pictures, opened as a stack in this order.
    QStringList StackToOpen;
    // A stack's manifest (JSON Lines, ".jsonl").
    QString ManifestToOpen;
    // Arguments that are not used, to be reported on stderr.
    QStringList Ignored;
};

// AArguments without the program name. The arguments naming existing files
// are opened; anything else is ignored.
TStartupArguments ParseStartupArguments(const QStringList& AArguments,
                                        const std::function<bool(const QString&)>& AIsFile);

// The line written to stderr for an ignored argument.
QString IgnoredArgumentMessage(const QString& AArgument);

} // namespace quadrata
