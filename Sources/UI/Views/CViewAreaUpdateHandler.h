// The interface through which the layout pass talks back to the owner of a view area: it hands
// over the area's new rectangles and asks the owner to measure its content. Every view is one;
// the base only writes a trace line when the view's debug flag is set.
// Main thread only (called from the layout pass).
#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"

namespace kel {

// A rectangle in window pixels: x, y, width, height. Empty when the width or the height is
// below 0.00001.
struct CLayoutRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool isEmpty() const { return width < 0.00001 || height < 0.00001; } // [any thread]
};

class CViewAreaUpdateHandler : public CCheckedObject {
public:
    CViewAreaUpdateHandler() = default;
    ~CViewAreaUpdateHandler() override = default;

    // Receives the area's new total and clip rectangles (zero rectangles for an area that is not
    // effectively visible). The base writes the trace line when the debug flag is set:
    // handleViewAreaUpdate "<name>" Total=<rect> Clip=<rect, or "no" when equal to the total>.
    // An error is passed up through the layout pass. [main thread]
    virtual CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip);
    // Measures the content and sets the area's compact width and height. The base does nothing.
    // [main thread]
    virtual CError* updateCompactSize();

    // "(" x " " y "; " width " x " height ")", each with two decimals after rounding the value
    // times 100 half away from zero: (10.00 20.50; 300.00 x 40.00). [any thread]
    static CString formatRect(const CLayoutRect& rect);

    // The trace switch (the view's "debug" attribute) and the view's full name for the trace.
    // [main thread]
    void setDebug(bool debug) { m_debug = debug; }
    bool isDebug() const { return m_debug; }
    void setName(const CString& name) { m_name = name; }
    const CString& getName() const { return m_name; }

private:
    bool m_debug = false;
    CString m_name;
};

} // namespace kel
