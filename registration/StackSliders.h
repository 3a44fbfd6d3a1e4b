#pragma once
// The stack page's choice of frames: the stack-size slider, the difference cut-off
// slider, their graph, and per alignment point the quality slider, the difference slider
// and the point's graph.
#include <cstdint>
#include <string>
#include <vector>

#include "model/FrameRecords.h"

namespace orbelune {

struct Workspace;

// The difference range and the count that the stack slider shows: minD and maxD of
// block 0 over ranking positions 0 .. tag - 1 (maxD never takes a 1e7), the count over
// positions 0 .. position. Positions whose frame is missing or excluded are passed over.
// This is the count shown beside the sliders; the stacking run chooses its frames by its
// own rule, so the two may differ.
struct ShownStackCount {
    double MinD = 0, MaxD = 0;
    int Count = 0;
};
ShownStackCount CountShownStackFrames(const std::vector<TFrameRecord>& records,
                                      const std::vector<TRankingEntry>& ranking, int tag, int position,
                                      int differenceCut);

// The walk of a point's graph for its stack size: entries (best quality first) are counted
// while their difference is within (0.00001 + difSlider / 1000) x (maxD - minD) + minD and
// their quality at or above threshold, until the count reaches target or the last entry is
// passed. Size = the stopping index, or reachedLastSize when the last entry was reached; an
// empty series gives size 0.
struct PointWalk {
    int Size = 0;
    int Count = 0;
};
PointWalk WalkPointStackSize(const std::vector<double>& qualities, const std::vector<double>& differences,
                             double threshold, int difSlider, double minD, double maxD, int target,
                             int reachedLastSize);

// OnChange of StackSlider and differencecutslider.
void StackSliderChange(Workspace& ws);
void Set_Stackslider(Workspace& ws);
// Mouse up on StackSlider (and LimitStack's change): the per-point stack sizes follow it.
void StackSliderMouseUp(Workspace& ws);
void Changed_Stackslider(Workspace& ws);

void New_DifferenceCutSliderChange(Workspace& ws);
void New_Multi_DifsliderChange(Workspace& ws);
void Multi_Alignpt_graphChange(Workspace& ws);
void ChangeAlignpointstackgraph(Workspace& ws);
void Multi_QualSliderChange(Workspace& ws);
void Change_Mqualslider(Workspace& ws);
void Multi_DifSliderChange(Workspace& ws);
// key: the virtual key code; space shows the frame at the slider.
void Multi_QualSliderKeyDown(Workspace& ws, int key);
// "Reset" of the stack graphs panel.
void SpTBXItem5Click(Workspace& ws);
// The "Show Stackgraph" check box.
void ShowstackgraphClick(Workspace& ws);

// The ranking position of item `item` of StackFramesList.
int StackFramesListPosition(const Workspace& ws, int item);

// Connects the slider, graph and panel handlers and installs Set_Stackslider as the
// workspace's hook.
void ConnectStackSliderHandlers(Workspace& ws);

}  // namespace orbelune
