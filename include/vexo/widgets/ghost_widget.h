// Widgets that follow another one: the ghost paints its source's reflection (upside
// down, fading) below it, under a mirror line or at a fixed distance; the lift widget
// hears its source and dies with it, and paints nothing of its own.
//
// Ownership: attaching hands the ghost (or lift widget) to the source's garbage list, so
// the source's destruction deletes it; a ghost deleted so leaves the container it was
// inserted into.
#pragma once

#include "vexo/core/export.h"
#include "vexo/widgets/widget.h"

class VEXO_API CGhostWidget : public CWidget {
  public:
    CGhostWidget();
    // Copies the ghost's own settings (geometry, switches, source, distance, mirror
    // line): the copy is not attached (it hears nothing and no one owns it).
    CGhostWidget(const CGhostWidget& other);
    CGhostWidget& operator=(const CGhostWidget& other);
    // Stops hearing the source.
    ~CGhostWidget() override;

    // A fresh reflection at every paint (the source and what lies behind may have
    // changed); the cached picture is never shown.
    int Draw(CFrameSurface* s) override;
    int CustDraw(CFrameSurface* s) override;
    // Follows the source's rectangle changes.
    void HandleModelEvent(ModelEvent* e) override;
    // Reflects src: hears it, becomes its ghost (src forwards Zoom), joins its garbage,
    // and takes its place below it. Call once per ghost.
    virtual void AttachWidget(CWidget* src);

    void SetDistance(int d) { distance = d; }
    int GetDistance() const { return distance; }
    // The mirror line, container coordinates; taken at the next SetMyRect.
    void SetMirrorPos(int y) {
        mirrorPos = y;
        mirrorSet = true;
    }
    // Places the ghost below the source; repaints old and new places unless it is the
    // first placement.
    void SetMyRect();

    CWidget* source = nullptr;  // not owned
    int distance = 0;
    int mirrorPos = 0;
    bool mirrorSet = false;
};

class VEXO_API CTiShengWidget : public CWidget {
  public:
    CTiShengWidget() = default;
    // Copies source and the widget's own settings; the copy is not attached.
    CTiShengWidget(const CTiShengWidget& other);
    CTiShengWidget& operator=(const CTiShengWidget& other);
    ~CTiShengWidget() override;

    // Hears src and joins its garbage; neither moves nor paints differently.
    void AttachWidget(CWidget* src);

    CWidget* source = nullptr;  // not owned
};
