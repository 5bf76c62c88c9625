/*
 * Sorts each argument into files or ignored ones with the caller's predicate, keeping their order.
 * The count of files and a manifest's extension then choose one of the three things to open.
 */
#include "StartupArguments.h"

namespace quadrata {

TStartupArguments ParseStartupArguments(const QStringList& AArguments,
                                        const std::function<bool(const QString&)>& AIsFile) {
    TStartupArguments result;
    QStringList files;
    // The predicate is the only test, so an option-like argument that names an existing file is
    // still opened.
    for (const QString& a : AArguments)
        (AIsFile(a) ? files : result.Ignored) << a;
    // Two or more files always make a stack, even when one of them is a manifest. Only a single
    // ".jsonl" file, in any case such as "book.JSONL", opens as a manifest.
    if (files.size() > 1)
        result.StackToOpen = files;
    else if (files.size() == 1 && files.front().endsWith(QStringLiteral(".jsonl"), Qt::CaseInsensitive))
        result.ManifestToOpen = files.front();
    else if (files.size() == 1)
        result.FileToOpen = files.front();
    return result;
}

QString IgnoredArgumentMessage(const QString& AArgument) {
    return QStringLiteral("quadrata: ignoring '%1': the window takes no options, only the names of "
                          "existing picture files or of a stack's manifest to open")
        .arg(AArgument);
}

} // namespace quadrata
