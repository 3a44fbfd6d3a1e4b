#pragma once
// The operations of the alignment points: the points table ("X", "Y", "FFT", "ZP"), adding
// by click, the master point, the grid, delete and clear, the user box size, the zones and
// sections, the point boxes on the preview, and the ".OAP" files with the scratch
// "temp.oap". The table grid is the source the tables are rebuilt from.
#include <filesystem>
#include <string>

namespace orbelune {

struct Workspace;

// Number of points while editing (APCount is the next free slot).
int EditedPointCount(const Workspace& ws);

// showPreviewAPs: the boxes and numbers of points 1..points drawn over the preview.
void showPreviewAPs(Workspace& ws, int points);
// The table back to its header row and one empty row.
void ResetPointsTable(Workspace& ws);

void Add_Alignpoint(Workspace& ws);
void UserAdd_Alignpoint(Workspace& ws);
void SetMasterAlignpoint(Workspace& ws);        // "Set_Master  Alignpoint"
void CreateMatrix_Alignpoints(Workspace& ws);   // the grid of Matrix_Xvalue x Matrix_Yvalue points
void AlignmentpointsStringgridDeleteRow(Workspace& ws);
void DeleteNearestAlignpoint(Workspace& ws, int x, int y);
void Alignmentpoints_SgridKeyDown(Workspace& ws, int key);
void Alignmentpoints_SgridClick(Workspace& ws);
void ClearAlignpoints(Workspace& ws);           // "Clear ": the master point stays
void ClearAlignmentpointsClick(Workspace& ws);  // every point goes
void ResetAlignpoints(Workspace& ws, bool toPointOne);
void change_userAPboxsize(Workspace& ws);
void UserSetAPboxClick(Workspace& ws);
void AlignmentzonesClick(Workspace& ws);
void DrawPointZones(Workspace& ws);
void AlignmentpointsClick(Workspace& ws);       // "Show alignment sections"
void AlignmentpointlistClick(Workspace& ws);
void MultiClick(Workspace& ws);
// "Estimate Alignpoints": points placed by the estimator on the shown frame (the master point
// stays point 1), or the grid for the style "Matrix".
void NewestimateAlignpointsClick(Workspace& ws);
// Mouse down on NewestimateAlignpoints: FeatureSelected, which also ends a pending wait for
// the master point.
void NewestimateAlignpointsMouseDown(Workspace& ws);
void EstimateStyleClick(Workspace& ws);   // the detection limit only for "Method2"
void MultiAlignClick(Workspace& ws);

// Points files. The scratch file is one path for write, test, read and delete.
std::filesystem::path TempPointsPath(const Workspace& ws);
void SavePointsClick(Workspace& ws);
void LoadpointsDialog(Workspace& ws);
// Loads FileName (its file-name part) from the points folder; records "LOADOAP " + name.
// A file that cannot be read, or of which no point is usable, leaves the table as it was;
// what was dropped is told. False when nothing was loaded.
bool LOADOAP(Workspace& ws, const std::string& fileName);
void OAPlistChange(Workspace& ws);
// Leaving point mode: the points go to the scratch file and APCount to 1.
void StoreTempAlignpoints(Workspace& ws);
// Entering point mode: the points of the scratch file come back (the file stays until a
// new source, project or batch run).
void RestoreTempAlignpoints(Workspace& ws);
// A cancelled run: the table is written to the scratch file, read back and the file deleted.
void KeepPointsAfterCancel(Workspace& ws, int frame);

void ConnectPointHandlers(Workspace& ws);

}  // namespace orbelune
