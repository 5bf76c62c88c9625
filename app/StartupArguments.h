// What the window does with its command line. The window takes no options;
// the one exception is a desktop's "Open with", which starts it with the name
// of one picture file to open.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quadrata {

struct TStartupArguments {
    // The file to open once the window is shown; empty for none.
    QString FileToOpen;
    // Arguments that are not used, to be reported on stderr.
    QStringList Ignored;
};

// AArguments without the program name. Exactly one argument naming an
// existing file is opened; anything else is ignored.
TStartupArguments ParseStartupArguments(const QStringList& AArguments,
                                        const std::function<bool(const QString&)>& AIsFile);

// The line written to stderr for an ignored argument.
QString IgnoredArgumentMessage(const QString& AArgument);

} // namespace quadrata
