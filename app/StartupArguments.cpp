#include "StartupArguments.h"

namespace quadrata {

TStartupArguments ParseStartupArguments(const QStringList& AArguments,
                                        const std::function<bool(const QString&)>& AIsFile) {
    TStartupArguments result;
    if (AArguments.size() == 1 && AIsFile(AArguments.front()))
        result.FileToOpen = AArguments.front();
    else
        result.Ignored = AArguments;
    return result;
}

QString IgnoredArgumentMessage(const QString& AArgument) {
    return QStringLiteral("quadrata: ignoring '%1': the window takes no options, only the name of one "
                          "existing picture file to open")
        .arg(AArgument);
}

} // namespace quadrata
