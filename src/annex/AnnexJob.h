#pragma once

#include "annex/AnnexPdf.h"

// One annex to make: from a batch's journal, or from a folder's photos as
// they are when journalPath is empty.
struct AnnexRequest
{
    QString journalPath;
    QString folder;
    bool includeSubdirs = false;
    // The coordinate table whose "descripcion" column gives the notes; for a
    // journal, empty takes the table the batch read.
    QString tablePath;
    AnnexOptions options;
    QString target; // the PDF
};

struct AnnexJobResult
{
    AnnexWriteResult pdf;
    int photos = 0;   // shown with their picture
    int unplaced = 0; // listed without a position
    int leftOut = 0;  // not finished by the batch
};

// Gathers the photos, orders them, reads their notes and writes the PDF.
AnnexJobResult makeAnnex(const AnnexRequest &request, const ProgressCallback &progress = {},
                         const std::function<bool()> &cancelled = {});
