/*
 * Gathers an annex's entries from a journal or a folder, sorts them, fills in their notes and
 * hands them to the PDF writer, one step after another. A journal that cannot be read ends the job
 * before a PDF is begun.
 */
#include "annex/AnnexJob.h"

#include "journal/JournalReader.h"

AnnexJobResult makeAnnex(const AnnexRequest &request, const ProgressCallback &progress,
                         const std::function<bool()> &cancelled)
{
    AnnexJobResult result;
    AnnexContents contents;
    if (request.journalPath.isEmpty()) {
        contents = annexFromFolder(request.folder, request.includeSubdirs);
    } else {
        BatchJournal journal;
        QString error;
        if (!readJournal(request.journalPath, journal, &error)) {
            result.pdf.error = error;
            return result;
        }
        contents = annexFromJournal(journal);
    }
    // Set after the gathering step, whose assignment replaces contents whole; a table named in the
    // request wins over the batch's.
    if (!request.tablePath.isEmpty())
        contents.tablePath = request.tablePath;
    orderAnnex(contents, request.options.order);
    fillAnnexNotes(contents, contents.tablePath);
    result.photos = int(contents.photos.size());
    result.unplaced = int(contents.unplaced.size());
    result.leftOut = int(contents.leftOut.size());
    result.pdf = writeAnnexPdf(contents, request.options, request.target, progress, cancelled);
    return result;
}
