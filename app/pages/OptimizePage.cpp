#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildOptimizePage(Workspace& ws, QWidget* parent) {
    QWidget* column = MakeControlColumn(ws, {"Differencemethodbox", "SearchArea", "FastOptim", "Optimizegraph",
                                             "Warnings", "OptimizeQualitySpin"}, nullptr);
    return MakeViewPage(column, MakePageView(ws, nullptr, nullptr, 2, nullptr), parent);
}

}  // namespace orbelune::qt
