/*
 * Shows frames drawn by the CPU in an X11 window by letting the X server read them from shared
 * memory. Creation first runs the refusal checks, then builds two segments with an XImage over
 * each. For a frame, the caller takes the pixels from x11_shm_present_next, fills them and calls
 * x11_shm_present_put, which queues the copy and moves on to the other segment. The `pending`
 * flags tell the next call when it has to wait for the server before memory is reused. The display
 * connection is borrowed from GLFW, so destroy must run while it is still open.
 */
#include "window/x11_shm_present.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <new>

namespace drav_native {

namespace {

constexpr int kSegments = 2;

struct Native {
    Display* display = nullptr;
    ::Window window = 0;
};

// The window library's X11 handles, looked up at run time: its header would pull in extension
// headers the build does not otherwise need, and a build without X11 has no such functions.
Native native_window(GLFWwindow* window) {
    using DisplayOf = Display* (*)();
    using WindowOf = ::Window (*)(GLFWwindow*);
    if (window == nullptr) return {};
    const auto display_of = reinterpret_cast<DisplayOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Display"));
    const auto window_of = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "glfwGetX11Window"));
    // The lookup finds the functions only if GLFW's symbols are visible to the dynamic linker. If
    // not, the empty result is reported as "not-x11".
    if (display_of == nullptr || window_of == nullptr) return {};
    return {display_of(), window_of(window)};
}

// Xlib's default handler ends the process on a protocol error; the segment's attach may fail
// (a remote server), so its errors are counted while it runs.
int attach_errors = 0;
// Xlib ignores the returned value and passes no user pointer, so the count has to be a global.
int count_error(Display*, XErrorEvent*) {
    ++attach_errors;
    return 0;
}

}  // namespace

struct X11ShmPresent {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    XShmSegmentInfo segments[kSegments]{};
    XImage* images[kSegments]{};
    // True once the server has confirmed the attach; destroy detaches just these segments.
    bool attached[kSegments]{};
    // True from a put until the next XSync, while the server may still be reading the segment.
    bool pending[kSegments]{};
    // The segment both next and put work on. A successful put advances it, so calling next twice
    // gives the same memory.
    int next = 0;
};

const char* x11_shm_present_refusal(GLFWwindow* window) {
    const Native handles = native_window(window);
    if (handles.display == nullptr || handles.window == 0) return "not-x11";
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(handles.display, "DRI3", &opcode, &event, &error)) return "dri3";
    if (!XShmQueryExtension(handles.display)) return "no-mit-shm";
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(handles.display, handles.window, &attributes) ||
        attributes.visual == nullptr)
        return "no-window-attributes";
    const Visual* visual = attributes.visual;
    // Depth 32 is refused too: the images are created with depth 24, and an image's depth must
    // match the window's.
    if (attributes.depth != 24 || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
        return "visual";
    return nullptr;
}

// Also takes a half-built object from a failed create, so each resource is checked before it is
// released.
void x11_shm_present_destroy(X11ShmPresent* present) {
    if (present == nullptr) return;
    // The server lets go of the segments before they are detached here.
    if (present->display != nullptr) XSync(present->display, False);
    for (int k = 0; k < kSegments; ++k) {
        if (present->attached[k]) XShmDetach(present->display, &present->segments[k]);
        if (present->images[k] != nullptr) {
            // The pixels belong to the segment and not to the image, so the image gives them up
            // first; shmdt unmaps them below.
            present->images[k]->data = nullptr;
            XDestroyImage(present->images[k]);
        }
    }
    // The detaches may still be queued. After this second round trip the server has handled them,
    // and the local mappings can go.
    if (present->display != nullptr) XSync(present->display, False);
    for (XShmSegmentInfo& segment : present->segments) {
        if (segment.shmaddr != nullptr) shmdt(segment.shmaddr);
    }
    if (present->gc != nullptr) XFreeGC(present->display, present->gc);
    delete present;
}

X11ShmPresent* x11_shm_present_create(GLFWwindow* window, std::uint32_t width, std::uint32_t height,
                                      const char** reason) {
    const auto fail = [reason](X11ShmPresent* partial, const char* why) -> X11ShmPresent* {
        if (reason != nullptr) *reason = why;
        x11_shm_present_destroy(partial);
        return nullptr;
    };
    if (const char* refusal = x11_shm_present_refusal(window)) return fail(nullptr, refusal);
    // At the limit a row is 65536 bytes and a segment 1 GiB, so the int comparison of row lengths
    // below cannot overflow.
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return fail(nullptr, "extent");
    const Native handles = native_window(window);
    auto* present = new (std::nothrow) X11ShmPresent{};
    if (present == nullptr) return fail(nullptr, "memory");
    present->display = handles.display;
    present->window = handles.window;
    present->width = width;
    present->height = height;
    XWindowAttributes attributes{};
    XGetWindowAttributes(handles.display, handles.window, &attributes);
    present->gc = XCreateGC(handles.display, handles.window, 0, nullptr);
    if (present->gc == nullptr) return fail(present, "gc");
    for (int k = 0; k < kSegments; ++k) {
        XShmSegmentInfo& segment = present->segments[k];
        segment.shmid = -1;
        // Created without pixels because Xlib chooses the row length, which decides the segment's
        // size. At 1280 x 720 with 5120-byte rows that is 3,686,400 bytes.
        XImage* image = XShmCreateImage(handles.display, attributes.visual, 24, ZPixmap, nullptr,
                                        &segment, width, height);
        if (image == nullptr) return fail(present, "image");
        // Stored before the layout check, so that a failure there still destroys the image.
        present->images[k] = image;
        if (image->bits_per_pixel != 32 || image->bytes_per_line < static_cast<int>(width) * 4)
            return fail(present, "pixel-layout");
        const std::size_t bytes =
            static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment.shmid < 0) return fail(present, "shmget");
        // The result is checked after the removal below, so a failed shmat leaves no segment
        // behind.
        void* address = shmat(segment.shmid, nullptr, 0);
        // Removed now, the segment goes once both sides detach, whatever ends the process.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (address == reinterpret_cast<void*>(-1)) return fail(present, "shmat");
        segment.shmaddr = static_cast<char*>(address);
        segment.readOnly = True;
        image->data = segment.shmaddr;
        // Delivers errors from earlier requests to the previous handler, so they are not counted
        // against the attach.
        XSync(handles.display, False);
        attach_errors = 0;
        const auto previous = XSetErrorHandler(count_error);
        const bool attached = XShmAttach(handles.display, &segment) != 0;
        // XShmAttach just queues a request; its error arrives during this round trip, which must
        // end before the old handler returns.
        XSync(handles.display, False);
        XSetErrorHandler(previous);
        if (!attached || attach_errors != 0) return fail(present, "attach");
        present->attached[k] = true;
    }
    return present;
}

std::uint8_t* x11_shm_present_next(X11ShmPresent* present, std::uint32_t* row_bytes) {
    if (present == nullptr) return nullptr;
    const int k = present->next;
    // Frames 0 and 1 find their segments free. Frame 2 wants segment 0 again and syncs, which
    // frees both, so frame 3 need not wait: one round trip for every two frames.
    if (present->pending[k]) {
        // One round trip: the server has then read every segment it was given.
        XSync(present->display, False);
        for (bool& pending : present->pending)
            pending = false;
    }
    if (row_bytes != nullptr)
        *row_bytes = static_cast<std::uint32_t>(present->images[k]->bytes_per_line);
    return reinterpret_cast<std::uint8_t*>(present->segments[k].shmaddr);
}

bool x11_shm_present_put(X11ShmPresent* present) {
    if (present == nullptr) return false;
    const int k = present->next;
    // False asks for no completion event, since `pending` and XSync do that work. If the put
    // fails, the same segment stays current.
    if (!XShmPutImage(present->display, present->window, present->gc, present->images[k], 0, 0, 0,
                      0, present->width, present->height, False))
        return false;
    // Sends the request now, so the server can copy while the next frame is drawn instead of
    // finding it still in Xlib's buffer.
    XFlush(present->display);
    present->pending[k] = true;
    present->next = (k + 1) % kSegments;
    return true;
}

}  // namespace drav_native
