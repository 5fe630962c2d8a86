#include "preview/PreviewOptions.h"

ProcessingOptions previewOptions(ProcessingOptions runOptions)
{
    runOptions.renamePhotos = false;
    runOptions.usePrefix = false;
    runOptions.prefix.clear();
    runOptions.includeSubdirs = false;
    runOptions.embedTxtInExif = false;
    runOptions.makeBackup = false;
    runOptions.useOutputDir = false;
    runOptions.outputDir.clear();
    return runOptions;
}
