#pragma once

// Prepares the metadata library (its XMP support) once per process, safely
// from any thread. Called before the first photo of a batch is opened.
void initializeMetadataLibrary();
