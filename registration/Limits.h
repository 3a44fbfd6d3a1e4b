#pragma once
// The limit step: how far down the quality ranking the later stages may go, the quality
// percentage of the limit, the per-point thresholds in Multi-Quantity mode, the stack
// frames list and the optimizer chart, and the pages it opens.
#include <vector>

#include "model/FrameRecords.h"

namespace orbelune {

struct Workspace;
namespace form { class CheckListBox; }

// The quality at the limit over the best quality, kept as a Single: q / (1e-6 + best).
float QualityLimitRatio(float quality, float best);
// The percentage the quality spin takes: Round(ratio x 20) x 5 - 5 (halves to even).
int LimitPercentage(float ratio);
// The position itself when its item is checked, else the nearest checked position
// above it in the ranking; 0 when none is (a missing item counts as unchecked).
int LimitWalkBack(const form::CheckListBox* list, int position);
// The quality at `position` of a best-first sorted copy of the qualities (the last one
// when position lies beyond; 0 for none).
float MultiQuantityThreshold(std::vector<float> qualities, int position);
// The first ranking position (up to max) whose quality percentage of the best is at or
// below percent, or max.
int QualitySpinPosition(const std::vector<TRankingEntry>& ranking, int max, int percent);

// OnClick of SetLimitButton.
void SetLimitClick(Workspace& ws);
// The limit step (also the end of an auto-processed alignment run and the batch "LIMIT").
void Setlimit(Workspace& ws);
// OnChange of OptimizeQualitySpin.
void OptimizeQualitySpinChange(Workspace& ws);
// OnChange of LimitStack.
void LimitStackChange(Workspace& ws);

// Connects the handlers of the limit step, the stack sliders and graphs and the stacking
// options, and installs Set_Stackslider where a lower layer calls it.
void ConnectLimitHandlers(Workspace& ws);

}  // namespace orbelune
