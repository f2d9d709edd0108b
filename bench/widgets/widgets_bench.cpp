// Widget tree costs on a headless window: a tree of about 1,000 widgets drawn whole, one
// widget's invalidate-and-flush in it, and hit testing one point down the tree; and a
// rotated 256 x 256 widget drawn from the transform cache beside the same widget
// projected afresh every time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vexo/display/display_manage.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/container_widget.h"
#include "vexo/widgets/paint.h"

namespace {

constexpr int kW = 1024, kH = 768;

class Block : public CWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        return 0;
    }
};

class Panel : public CContainerWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetViewPort(&r);
        ClientToScreen(&r);
        vexo::widgets::FillClipped(s, r, bkColor);
        return CContainerWidget::CustDraw(s);
    }
};

struct Scene {
    Scene() : win(kW, kH), dm(&win, kW, kH) {
        root.SetRect(0, 0, kW, kH);
        root.SetDisplayManage(&dm);
        dm.RegisterRootContainer(&root);
        dm.SetDisplayReady(true);
    }
    template <class T>
    T* Add(CContainerWidget* parent, int x, int y, int w, int h, int colour) {
        auto p = std::make_unique<T>();
        T* raw = p.get();
        raw->SetRect(x, y, w, h);
        raw->bkColor = colour;
        parent->InsertWidget(raw, ZORDER_NORMAL);
        owned.push_back(std::move(p));
        return raw;
    }
    void PaintAll() {
        WRect all(0, 0, kW, kH);
        root.InvalidateScreenArea(&all);
    }
    vexo::platform::CHeadlessWindow win;
    CDisplayManage dm;
    Panel root;
    std::vector<std::unique_ptr<CWidget>> owned;
};

// 10 panels of 10 panels of 9 blocks: 1,010 widgets under the root.
struct TreeScene : Scene {
    TreeScene() {
        for (int i = 0; i < 10; ++i) {
            auto* a = Add<Panel>(&root, (i % 5) * 204, (i / 5) * 384, 200, 380, 0x303030 + i);
            for (int j = 0; j < 10; ++j) {
                auto* b = Add<Panel>(a, (j % 2) * 100, (j / 2) * 76, 98, 74, 0x606060 + j);
                for (int k = 0; k < 9; ++k) {
                    last = Add<Block>(b, (k % 3) * 32, (k / 3) * 24, 30, 22, 0x2080C0 + k * 8);
                }
            }
        }
    }
    CWidget* last = nullptr;
};

// The deepest widget under p: the topmost child under it, then down that child.
CWidget* HitTest(CContainerWidget* c, WPoint* p) {
    CWidget* hit = c;
    while (auto* box = dynamic_cast<CContainerWidget*>(hit)) {
        CWidget* next = box->GetWidget(p, nullptr);
        if (next == nullptr) {
            break;
        }
        hit = next;
    }
    return hit;
}

void BM_TreeFullDraw(benchmark::State& state) {
    TreeScene s;
    for (auto _ : state) {
        s.PaintAll();
    }
    state.counters["widgets"] = double(s.owned.size());
}
BENCHMARK(BM_TreeFullDraw)->Unit(benchmark::kMicrosecond);

void BM_TreeOneWidgetInvalidateAndFlush(benchmark::State& state) {
    TreeScene s;
    s.PaintAll();
    for (auto _ : state) {
        s.last->InvalidateContent(nullptr);
    }
}
BENCHMARK(BM_TreeOneWidgetInvalidateAndFlush)->Unit(benchmark::kMicrosecond);

void BM_TreeHitTestOnePoint(benchmark::State& state) {
    TreeScene s;
    WRect r;
    s.last->GetRectAsScreen(&r);
    WPoint p(r.x + 5, r.y + 5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(HitTest(&s.root, &p));
    }
    if (HitTest(&s.root, &p) != s.last) {
        state.SkipWithError("hit the wrong widget");
    }
}
BENCHMARK(BM_TreeHitTestOnePoint)->Unit(benchmark::kNanosecond);

// One rotated 256 x 256 widget in a panel; every iteration repaints its picture's area.
struct RotatedScene : Scene {
    RotatedScene() {
        panel = Add<Panel>(&root, 0, 0, 600, 600, 0x404040);
        card = Add<Block>(panel, 100, 100, 256, 256, 0x3060D0);
        card->viewDistance = 600.0f;
        WPoint origin(128, 128);
        card->RotateY(&origin, 30.0f);
        PaintAll();
        card->GetTransformRect(&area);
    }
    Panel* panel = nullptr;
    Block* card = nullptr;
    WRect area;
};

void BM_Rotated256FromCache(benchmark::State& state) {
    RotatedScene s;
    for (auto _ : state) {
        s.root.InvalidateScreenArea(&s.area);
    }
    state.counters["entries"] = double(s.card->transformCache.count);
}
BENCHMARK(BM_Rotated256FromCache)->Unit(benchmark::kMicrosecond);

void BM_Rotated256ProjectedAfresh(benchmark::State& state) {
    RotatedScene s;
    for (auto _ : state) {
        s.card->transformCache.Clear();  // the photograph stays: only the projection
        s.root.InvalidateScreenArea(&s.area);
    }
}
BENCHMARK(BM_Rotated256ProjectedAfresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
