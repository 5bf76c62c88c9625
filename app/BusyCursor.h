// The application's busy cursor while a command works.
#pragma once

namespace quadrata {

// The busy cursor for the whole application, restored when the guard ends.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
    // How many busy cursors are set now; the command wrapper restores any
    // left above the depth it started with.
    static int Depth();
    static void RestoreTo(int ADepth);
};

} // namespace quadrata
