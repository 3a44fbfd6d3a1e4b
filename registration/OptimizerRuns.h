#pragma once
// The optimizer operations: the search of one frame on the main box, the run over the
// ranked frames, the drivers that repeat runs while the mean difference improves (with
// the restart after a new reference), optimize-and-stack, the reference renewed from the
// processed image, and the settings' handlers.
#include <functional>
#include <string>

namespace orbelune {

struct Workspace;

// One optimizer run over the ranked frames; the drivers take it as a parameter so that
// the restart and growth rules can be driven by a scripted pass.
using OptimizerPass = std::function<void(Workspace&)>;

// The search of Optimize_Frame on record `frame` (block 0, or the field block for field 0
// of an interlaced frame). The frame must be in Loaded_Image.
void Optimize_Frame(Workspace& ws, int frame);

// The same search for every alignment point k = APCount down to 1 of record `frame`, each
// on its own box less its zero padding (a stored -1.0 counts as no difference); block 0
// ends as block 1.
void Optimize_FrameAlignpoints(Workspace& ws, int frame);

// One pass over ranking positions 0..AlignSlider max: every frame not excluded and not
// settled (OptimizerGain above OptimizeSpin) is loaded and searched. A run already under
// way is not started again. Ends with MeanDifference of the pass.
void Run_Optimizer(Workspace& ws);
// The pass of the V5 point flow: every point of each frame (Optimize_FrameAlignpoints),
// every frame not excluded on the chart.
void NewRun_Optimizer(Workspace& ws);

// The single-box driver: resets the records from the alignment, runs, and runs again while
// the mean difference falls by more than OptimizeSpin percent (once with FastOptim).
void Optimize_Alignpoint(Workspace& ws, const OptimizerPass& pass);
// The V5 single-box driver: also "not measured" with a zero padding, a restart resets
// every block, no status texts of its own.
void NewOptimize_Alignpoint(Workspace& ws, const OptimizerPass& pass);

// The optimizing part of optimize-and-stack on the single box: runs while the mean
// difference improves (V5: at most past 20 runs). False when cancelled.
bool OptimizeForStacking(Workspace& ws, bool v5, const OptimizerPass& pass);

// Optimize-and-stack on the single box, V4 (no cap on the runs) or V5 (stops once the run
// count passes 20; stacks whether or not "Optimize to Stack" is ticked). True when it
// reached the stacking (or nothing was cancelled).
bool OptimizeAndStackRun(Workspace& ws, bool v5, const OptimizerPass& pass);

// The V4 flow over the alignment points: points APCount down to 1, each through the
// single-box driver on its own box, the results stored back into the point's block.
void Optimize_AllAlignpoints(Workspace& ws, const OptimizerPass& pass);
// The V5 flow over the alignment points: one driver over point 1's working block, whose
// pass searches every point of each frame; stacks when "Optimize to Stack" is ticked.
void NewOptimize_Allalignpoints(Workspace& ws, const OptimizerPass& pass);
// The time left shown before point p: whole 5-second steps of perPoint x p, plus one.
long long PointTimeLeftMs(long long perPoint, int p);
// The 5-second timer of the point flow: the time left lowered by 5 s, never below 0.
void Timer1Timer(Workspace& ws);

// The processing tile after an optimizer's stack: in a direction whose image is larger
// than the view (817 x 625) it is centred on the stack centre (the alignment centre, scaled
// by the resample factor or doubled by drizzle); a smaller direction keeps its offset.
void PlaceTileAfterStacking(Workspace& ws);

// The operations the window, the limit step and the batch interpreter call: "OPTIMIZE"
// (Call_optimize), "OPTIMIZE_STACK" (CALL_OPTIMIZE_STACK) and "REALIGN" (Restart_Optimizer).
void Call_optimize(Workspace& ws);
void CALL_OPTIMIZE_STACK(Workspace& ws);
void Restart_Optimizer(Workspace& ws);

// Button handlers: "Optimize", "Optimize && Stack", "Realign_with Processed".
void OptimizebuttonnewClick(Workspace& ws);
void OptimizeandStackButtonClick(Workspace& ws);
void RestartAlignClick(Workspace& ws);

// Settings handlers.
void SearchAreaChange(Workspace& ws);
void FastOptimClick(Workspace& ws);
void OptimizeFilterActiveClick(Workspace& ws);

// The caption numbers of the drivers: fixed point with 3 decimals.
std::string OptimizerCaptionNumber(double v);

// Connects the buttons and settings and installs CALL_OPTIMIZE_STACK for the limit step.
void ConnectOptimizerHandlers(Workspace& ws);

}  // namespace orbelune
