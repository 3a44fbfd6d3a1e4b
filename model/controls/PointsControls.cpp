/*
 * Creates the alignment-point table, grid settings, buttons, file dialogs and estimator settings
 * in the form, and binds a member to each. Two local helpers cover what the general ones do not:
 * the table with its heading row, and the dialogs that share one file extension.
 */
#include "model/controls/PointsControls.h"

#include "model/controls/Make.h"

namespace orbelune::controls {

using namespace form;
using namespace make;

namespace {

// Builds the table in its empty state: a heading row and no points. StringGrid has no helper in
// Make.h, so its fields are set directly here.
StringGrid& pointsGrid(Form& f) {
    auto& g = f.Add<StringGrid>("Alignmentpoints_Sgrid", "TStringGrid");
    g.ColCount = 5;
    // The one row is the heading, row 0, so the first point goes in row 1.
    g.RowCount = 1;
    // One inner list per row. Its five texts match ColCount, with the first column's heading left
    // blank.
    g.Cells = {{"", "X", "Y", "FFT", "ZP"}};
    return g;
}

// Saving and loading share the default extension here, so the two dialogs cannot drift apart; the
// flag also picks the save or open kind of dialog.
FileDialog& pointsDialog(Form& f, const std::string& name, const std::string& filter, bool save) {
    return fileDialog(f, name, filter, "OAP", save);
}

}  // namespace

// The label's "0" agrees with the table, which starts with no points. OtherMatrixFFT starts at
// index 1, "64".
PointsControls::PointsControls(Form& f)
    : Alignmentpoints_Sgrid(pointsGrid(f)),
      Noofalignpoints_Label(control(f, "Noofalignpoints_Label", "TLabel", "Alignmentpoints: 0")),
      Matrix_Xvalue(spin(f, "Matrix_Xvalue", 1, 20, 2)),
      Matrix_Yvalue(spin(f, "Matrix_Yvalue", 1, 20, 2)),
      OtherMatrixFFT(radio(f, "OtherMatrixFFT", "", {"32", "64", "128"}, 1)),
      CreateMatrixButton(control(f, "CreateMatrixButton", "TSpTBXButton", "Create Grid")),
      ActivateUAbox(check(f, "ActivateUAbox", "Active")),
      SpTBXButton6(control(f, "SpTBXButton6", "TSpTBXButton", "Set_Master  Alignpoint")),
      SpTBXButton4(control(f, "SpTBXButton4", "TSpTBXButton", "Reset Alignpoints ")),
      SpTBXButton5(control(f, "SpTBXButton5", "TSpTBXButton", "Reset All to AlignPt1")),
      SpTBXItem8(control(f, "SpTBXItem8", "TSpTBXItem", "Clear ")),
      DeletePointButton(control(f, "DeletePointButton", "TSpTBXButton", "Delete")),
      Alignmentzones(check(f, "Alignmentzones", "Show Alignmentzones")),
      SavePoints(control(f, "SavePoints", "TSpTBXButton", "Save Points")),
      Loadpoints(control(f, "Loadpoints", "TSpTBXButton", "Load Points")),
      SavePointsDialog(pointsDialog(f, "SavePointsDialog", "Orbelune Alignmentpoints|*.OAP", true)),
      LoadPointDialog(pointsDialog(f, "LoadPointDialog", "OrbeLune alignmentpoints|*.OAP", false)),
      APThreshold(spin(f, "APThreshold", 2, 50, 10)),
      Detectionlabel(control(f, "Detectionlabel", "TLabel", "Detection limit")),
      Detectionlimit(spin(f, "Detectionlimit", 1, 150, 5)),
      APradius(spin(f, "APradius", 2, 50, 5)),
      Zeropadded(check(f, "Zeropadded", "Variable sized Alignbox")),
      NewestimateAlignpoints(control(f, "NewestimateAlignpoints", "TSpTBXButton", "Estimate Alignpoints")) {}

}  // namespace orbelune::controls
