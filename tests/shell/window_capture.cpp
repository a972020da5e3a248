/*
 * Runs a private Xvfb server and drives windows on it through plain Xlib requests, for tests that
 * must see and touch a real window. PrivateDisplay forks the server, learns from a pipe whether it
 * serves, and reaps it on every path out. A window is found by walking the tree below the root for
 * its title and, optionally, its process id. Once found, its published text or its pixels can be
 * read back, and clicks and keys can be posted to it with XSendEvent. A capture becomes a file
 * through an uncompressed PNG built from the CRC, chunk and big-endian writers defined first.
 */
#include "window_capture.h"

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

namespace clv::test {
namespace {

// Reads _NET_WM_PID as one 32-bit CARDINAL and gives nullopt when the read fails or the property
// is missing or has another type, format or count. Xlib returns format-32 data as an array of
// long, so the value is read as a long even on 64-bit hosts.
std::optional<long> lf_processOf(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        pid = *reinterpret_cast<long*>(data);
    }
    // XGetWindowProperty may hand back data even when the checks above fail, so it is freed on
    // every path.
    if (data != nullptr) XFree(data);
    return pid;
}

// Searches depth-first, testing the window itself before its children, and returns the first match
// in XQueryTree's child order. The process id is fetched only for windows whose title already
// matches. Each recursion lowers depth by one, so depth 3 from the root reaches three levels of
// descendants.
std::optional<Window> lf_search(Display* display, Window window, const std::string& title,
                                std::optional<long> processId, int depth) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        const bool same = title == name;
        XFree(name);
        if (same && (!processId || lf_processOf(display, window) == processId)) return window;
    }
    // At depth 0 the window's own name has been tested, but its children are not searched.
    if (depth == 0) return std::nullopt;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A failed query, for example on a window that has just gone, ends only this branch; the
    // caller's loop goes on with the next sibling.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    // The !found test stops at the first match, so a later window with the same title is never
    // reached.
    for (unsigned i = 0; i < count && !found; ++i) {
        found = lf_search(display, children[i], title, processId, depth - 1);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// The position of the lowest set bit of a colour mask, and its width.
int lf_shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a masked channel to 0..255. For a 565 green mask 0x7e0 the shift is 5 and top is 63, so a
// raw value of 32 becomes 32*255/63 = 129. An empty mask gives 0 instead of dividing by zero.
std::uint8_t lf_channel(unsigned long pixel, unsigned long mask) {
    const unsigned long value = (pixel & mask) >> lf_shift(mask);
    const unsigned long top = mask >> lf_shift(mask);
    return static_cast<std::uint8_t>(top == 0 ? 0 : value * 255 / top);
}

// Table-driven CRC-32 over the reflected polynomial 0xedb88320, the checksum PNG chunks carry. The
// table is built once, on the first call. The caller starts from the default 0xffffffff and
// applies the final inversion itself, as lf_chunk does.
std::uint32_t lf_crc(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xffffffffu) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

// Appends v most significant byte first, as PNG stores lengths, sizes and CRCs: 0x0000012c becomes
// 00 00 01 2c.
void lf_put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes the 4-byte length of the data alone, then the type and the data, then a CRC taken over
// type and data together but not over the length. type must point at four characters.
void lf_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    lf_put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    lf_put32(out, lf_crc(body.data(), body.size()) ^ 0xffffffffu);
}

}  // namespace

// Tries up to 20 display numbers. name_ stays empty and pid_ stays -1 when pipe or fork fails or
// no attempt succeeds, and callers read an empty name as no display.
PrivateDisplay::PrivateDisplay() {
    // Numbers that follow from the process id, so that processes running side by
    // side seldom meet; a server that finds its number taken ends at once, and
    // the next is tried.
    static int instances = 0;
    // Example: pid 1234 gives 6170 for the first instance in the process and 6172 for the second.
    const long first = static_cast<long>(::getpid()) * 5 + 2L * instances++;
    for (long attempt = 0; attempt < 20 && name_.empty(); ++attempt) {
        // Numbers fall in 1000..58999, and each retry steps by 7919 modulo 58000: a first value of
        // 6170 tries 7170, then 15089, then 23008.
        const int number = 1000 + static_cast<int>((first + attempt * 7919) % 58000);
        int fds[2];
        // A failed pipe or fork ends all attempts at once, not just this one.
        if (::pipe(fds) != 0) return;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        // In the child, only the write end stays open; its descriptor number is handed to Xvfb
        // through -displayfd.
        if (pid == 0) {
            ::close(fds[0]);
            const std::string display = ":" + std::to_string(number);
            const std::string fd = std::to_string(fds[1]);
            // Xvfb writes the display number to the pipe once it serves. Without
            // -noreset it would start afresh whenever its last client leaves,
            // refusing clients for that moment.
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Bytes are collected up to the newline. The loop also ends on EOF, which comes when Xvfb
        // exits and its write end closes.
        std::string written;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        // The limit only guards against a server that never starts.
        while (::poll(&ready, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') written += c;
        ::close(fds[0]);
        // Still running after it said it serves: the display is this server's.
        if (written == std::to_string(number) && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            pid_ = pid;
            name_ = ":" + written;
            return;
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// waitpid with WNOHANG returns 0 only while the child lives. Once the child has exited, this call
// reaps it and every later call returns false.
bool PrivateDisplay::running() const { return pid_ > 0 && ::waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG) == 0; }

// SIGKILL is followed by a blocking wait that reaps the server. Setting pid_ to -1 makes the
// destructor and any later kill do nothing.
void PrivateDisplay::kill() {
    if (pid_ <= 0) return;
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    pid_ = -1;
}

// Each path out of the loop has reaped the child, either through a successful WNOHANG wait or
// through the blocking wait after SIGKILL.
PrivateDisplay::~PrivateDisplay() {
    if (pid_ <= 0) return;
    const auto pid = static_cast<pid_t>(pid_);
    ::kill(pid, SIGTERM);
    // A display server starved on a busy machine may not get to its SIGTERM for
    // minutes: after a while it is killed, so no test waits on it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<Window> gf_findWindowNamed(Display* display, const std::string& title,
                                         std::optional<long> processId) {
    // The root and at most three levels below it are searched.
    return lf_search(display, DefaultRootWindow(display), title, processId, 3);
}

void gf_ignoreXErrors() {
    // Xlib's default handler ends the process. This one returns 0, so a failed request just leaves
    // its outputs unset. The handler applies to every connection in the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

std::optional<std::string> gf_windowText(Display* display, Window window) {
    const Atom name = XInternAtom(display, platform::kMainWindowTextProperty, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // long_length counts 32-bit units, so 1 << 20 asks for up to 4 MiB. Any property type is
    // accepted, but only 8-bit data becomes text below.
    if (XGetWindowProperty(display, window, name, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    // For format 8, count is a byte count, so the string takes exactly that many bytes and needs
    // no terminator. A property of another format also yields nullopt.
    if (data != nullptr && format == 8) text.emplace(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    return text;
}

// Reads the whole window from (0,0) as one ZPixmap image and converts each pixel through that
// image's own colour masks, so any TrueColor depth comes out as 8-bit RGB. A window that cannot be
// read gives a 0x0 image.
Image gf_captureWindow(Display* display, Window window) {
    XWindowAttributes attributes{};
    Image image;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return image;
    XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    // Pixels go row by row, matching Image::at's y * width + x.
    image.pixels.reserve(static_cast<std::size_t>(image.width * image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int px = 0; px < image.width; ++px) {
            const unsigned long pixel = XGetPixel(x, px, y);
            image.pixels.push_back(platform::Rgb{lf_channel(pixel, x->red_mask), lf_channel(pixel, x->green_mask),
                                                 lf_channel(pixel, x->blue_mask)});
        }
    }
    // The XImage belongs to the caller and is freed once it has been converted.
    XDestroyImage(x);
    return image;
}

// Builds the whole file in memory and writes it once: the signature, then IHDR, one IDAT holding a
// zlib stream of stored deflate blocks with an Adler-32 trailer, then IEND.
bool gf_writePng(const Image& image, const std::filesystem::path& path) {
    // The rows, each after its filter byte (none), as stored deflate blocks.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const platform::Rgb c = image.at(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b});
        }
    }
    // This is a zlib header for deflate with a 32K window and no preset dictionary; 0x7801 is a
    // multiple of 31, as the header check requires.
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    constexpr std::size_t kBlock = 65535;
    // A stored block holds at most 65535 bytes, so 150000 raw bytes become blocks of 65535, 65535
    // and 18930, with only the last flagged final. The at == 0 test makes an empty image still
    // emit one empty final block.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += kBlock) {
        const std::size_t n = std::min(kBlock, raw.size() - at);
        const bool last = at + n >= raw.size();
        // Bit 0 is BFINAL and the block type is 00, meaning stored. LEN and its ones' complement
        // NLEN follow, both little-endian, unlike the PNG fields.
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(n & 0xff));
        zlib.push_back(static_cast<std::uint8_t>(n >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~n & 0xff));
        zlib.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xff));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (last) break;
    }
    // Adler-32 of the uncompressed bytes, appended big-endian to close the zlib stream.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    lf_put32(zlib, (b << 16) | a);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    lf_put32(header, static_cast<std::uint32_t>(image.width));
    lf_put32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter method, no interlace
    lf_chunk(png, "IHDR", header);
    lf_chunk(png, "IDAT", zlib);
    lf_chunk(png, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Returns false when the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

// Sends a Button1 press and then a release at the window-relative point. The release carries
// Button1Mask because the button counts as down at that moment.
void gf_sendClick(Display* display, Window window, int x, int y) {
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.subwindow = None;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    // Flushing sends both events now instead of at the connection's next blocking call.
    XFlush(display);
}

void gf_sendKey(Display* display, Window window, unsigned long keysym) {
    // Gives a keycode that produces the keysym at some level of its map.
    const KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
    // Shift where the key's first symbol is not the one asked for (capitals, "_").
    const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != static_cast<KeySym>(keysym);
    for (int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.keycode = code;
        event.xkey.state = shift ? ShiftMask : 0;
        event.xkey.same_screen = True;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display);
}

// Types each character as one press and release. Characters without a case here use their byte
// value as the keysym. 'A' gives XK_A, whose key has XK_a at level 0, so gf_sendKey adds Shift.
void gf_typeText(Display* display, Window window, const std::string& text) {
    for (const char c : text) {
        const KeySym keysym = c == '/' ? XK_slash : c == '_' ? XK_underscore : c == '-' ? XK_minus
                            : c == '.' ? XK_period : static_cast<KeySym>(static_cast<unsigned char>(c));
        gf_sendKey(display, window, keysym);
    }
}

}  // namespace clv::test

// Read by the leak checker of sanitizer builds (unused otherwise): the shell's
// tests open windows in-process, and the font and display libraries under the
// window toolkit keep caches for the life of the process and never free them.
extern "C" const char* __lsan_default_suppressions() {
    // Each line is one suppression: a leak whose allocation stack passes through a library
    // matching the name is not reported.
    return "leak:libfontconfig.so\n"
           "leak:libX11.so\n"
           "leak:libXft.so\n"
           "leak:libfltk.so\n";
}
