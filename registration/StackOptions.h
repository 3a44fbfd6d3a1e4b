#pragma once
// The options of the "Stack" page that the stacking kernel reads: the output style
// (none, resampled, drizzled), colour, sigma-clipping, derotation or morphing, the
// region of interest and the 3 x 3 stack filter with its presets (the table, the spin
// reading and the kernel assembly are in NeighbourhoodFilters).

namespace orbelune {

struct Workspace;

// True for sources with more than 8 bits a channel: FITS, TIFF, SER, RAW, 16-bit PNG, 16-bit AVI.
bool SourceDeeperThan8Bits(const Workspace& ws);

inline constexpr const char* ResampleRefusedCaption = "Resampling not available";
inline constexpr const char* ResampleRefusedText =
    " Resampling cannot be used with the following 16bit file formats (FIT/TIFF/PNG/SER/RAW-DSLR and 16bit AVI)";

void ResampleDrizzlegroupClick(Workspace& ws);
void ResampledClick(Workspace& ws);
void ResampleSpinChange(Workspace& ws);
void DrizzlingClick(Workspace& ws);
void Drizzle2Click(Workspace& ws);
void FastStackClick(Workspace& ws);
void ColourstackClick(Workspace& ws);
void ActiveSigmastackClick(Workspace& ws);
void CutSigmahidownClick(Workspace& ws);
void OptimalDerotateClick(Workspace& ws);
void MorphClick(Workspace& ws);
void SetRegionofinterestButtonClick(Workspace& ws);
void StackfiltermethodChange(Workspace& ws);
void StackfiltersetClick(Workspace& ws);
void SpTBXItem23Click(Workspace& ws);   // "Set"
void SpTBXItem9Click(Workspace& ws);    // "Reset"

void ConnectStackOptionHandlers(Workspace& ws);

}  // namespace orbelune
