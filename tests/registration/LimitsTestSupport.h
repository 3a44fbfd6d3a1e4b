#pragma once
// A workspace with a ranked record table and the limit, slider and option handlers
// connected, as after an alignment run (no frames are read: the source is not indexed
// and no video reader is installed).
#include <algorithm>
#include <string>
#include <vector>

#include "support/ScriptedHost.h"
#include "model/Workspace.h"
#include "registration/Limits.h"

namespace orbelune::test {

struct LimitBench {
    ScriptedHost host;
    Workspace ws{host};

    LimitBench() {
        ConnectLimitHandlers(ws);
        ws.src.IndexedSource = false;
    }

    form::CheckListBox& checklist() { return ws.ui.source.Selected_FramesChecklist; }

    // Frame f has block-0 quality quality[f] and difference difference[f]; the ranking is
    // sorted best first and the checklist has one checked item "F<f>" per position.
    void frames(const std::vector<float>& quality, const std::vector<float>& difference) {
        const int n = static_cast<int>(quality.size());
        ResizeFrameTables(ws.reg, n);
        std::vector<int> order(static_cast<size_t>(n));
        for (int f = 0; f < n; ++f) {
            ws.reg.FrameRecords[f].Blocks[0].Quality = quality[f];
            ws.reg.FrameRecords[f].Blocks[0].Difference = difference[f];
            order[static_cast<size_t>(f)] = f;
        }
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return quality[a] > quality[b] || (quality[a] == quality[b] && a < b);
        });
        for (int p = 0; p < n; ++p) ws.reg.Ranking[p] = {order[p], quality[order[p]], 0};
        ws.reg.RankingSorted = true;
        std::vector<std::string> items;
        for (int p = 0; p < n; ++p) items.push_back("F" + std::to_string(ws.reg.Ranking[p].Frame));
        checklist().SetItems(items);
        checklist().SetCheckedList(std::vector<bool>(n, true));
        ws.ui.source.PreviewSlider.SetMax(n - 1);
        ws.ui.source.AlignSlider.SetMax(n - 1);
        auto& stack = ws.ui.stack.StackSlider;
        stack.Tag = n - 1;
        stack.SetMax(n - 1);
        ws.ProgStatus = 2;
        ws.WorkStage = 4;
    }

    // Position p unchecked in the checklist and its frame excluded (as the checklist does).
    void uncheck(int p) {
        checklist().SetChecked(p, false);
        ws.reg.FrameRecords[ws.reg.Ranking[p].Frame].Excluded = true;
    }

    void limitAt(int position) {
        ws.ui.source.PreviewSlider.SetPosition(position);
        Setlimit(ws);
    }

    static std::vector<double> ys(form::Chart& chart, const char* series) {
        std::vector<double> v;
        for (const auto& p : chart.SeriesNamed(series).points) v.push_back(p.second);
        return v;
    }
};

}  // namespace orbelune::test
