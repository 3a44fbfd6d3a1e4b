#include "app/pages/Pages.h"

namespace orbelune::qt {

QWidget* BuildOptimizePage(Workspace& ws, QWidget* parent) {
    const auto& set = ws.ui.settings;
    QWidget* column = MakeControlColumn({&set.Differencemethodbox, &set.SearchArea, &set.FastOptim, &set.Optimizegraph,
                                         &set.Warnings, &set.OptimizeQualitySpin, &ws.ui.filter.Prefilter_Optimizepagebutton},
                                        nullptr);
    return MakeViewPage(column, MakePageView(ws, nullptr, nullptr, 2, nullptr), parent);
}

}  // namespace orbelune::qt
