// The source manager behind the protocol's one entry, on Linux: its data
// sources are the image acquisition devices that SANE knows (cameras and
// scanners), one source per device, and every frame a device delivers is
// one native transfer. Events reach the application as messages posted to
// the parent window given when the manager was opened; the application hands
// each message back through MSG_PROCESSEVENT. Everything runs on the thread
// that opened the manager (the program's main thread).
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/twain/SourceWindow.h"
#include "platform/twain/Twain.h"

namespace {

// Private to the manager: only MSG_PROCESSEVENT interprets it. wParam the
// protocol message, lParam the session of the source that posted it, so an
// event of a source closed meanwhile is recognised as stale.
constexpr platform::UINT WM_SOURCE_EVENT = platform::WM_USER + 0x7E0;

// Text too long for the field is cut; the memset and the byte held back keep the result
// terminated.
void CopyText(TW_STR32& target, const std::string& text) {
  std::memset(target, 0, sizeof(TW_STR32));
  std::memcpy(target, text.data(), std::min(text.size(), sizeof(TW_STR32) - 1));
}

// Bounded by the field's size, since an application may fill it without a terminator.
std::string Text(const TW_STR32& text) { return std::string(text, strnlen(text, sizeof(TW_STR32))); }

struct Device {
  TW_UINT32 id;  // stable while the manager is loaded
  std::string name, vendor, model, type;
};

// One frame of a device, as read.
struct Frame {
  SANE_Parameters parameters{};
  std::vector<uint8_t> data;
};

// An open device and its state. `enabled` spans ENABLEDS to DISABLEDS, `pending` a batch within
// it, and `frameStarted` one frame within the batch. The manager owns at most one Source.
struct Source {
  TW_IDENTITY identity{};
  std::string deviceName;
  SANE_Handle handle = nullptr;
  // Differs at each opening, whereas identity.Id stays the same for the same device; ProcessEvent
  // tells old events by it.
  platform::LPARAM session = 0;
  // -1 means as many as the user takes; Capability admits only -1 or a positive count.
  TW_INT16 transferCount = -1;
  bool enabled = false;
  bool showUI = false;
  int pending = 0;         // images left in this transfer batch
  // sane_start has succeeded and the frame is neither read nor cancelled; `parameters` describes
  // that frame.
  bool frameStarted = false;
  SANE_Parameters parameters{};
  // The reason for the last failure, kept until a DAT_STATUS call reads and clears it.
  TW_UINT16 condition = TWCC_SUCCESS;
  std::unique_ptr<twain::SourceWindow> window;

  ~Source() {
    // The window goes first because its callbacks hold a plain pointer to this Source. A running
    // frame is then cancelled before its handle is closed.
    window.reset();
    if (handle) {
      if (frameStarted) sane_cancel(handle);
      sane_close(handle);
    }
  }
};

// Outlives a close and reopen: CLOSEDSM drops the source and the list, but the ids, the user's
// default and the session counter carry on.
struct Manager {
  bool open = false;
  platform::HWND parent = nullptr;
  TW_UINT32 applicationId = 0;
  TW_UINT16 condition = TWCC_SUCCESS;
  std::vector<Device> devices;
  // By SANE device name. Entries are not removed, so a device unplugged and found again gets its
  // old id.
  std::map<std::string, TW_UINT32> deviceIds;
  // Starts at 1, which leaves 0 free to mean "no id given" in OpenSource and "no default" in
  // defaultId.
  TW_UINT32 nextDeviceId = 1;
  // Index in `devices` of the entry that the next MSG_GETNEXT returns.
  size_t nextListed = 0;
  TW_UINT32 defaultId = 0;  // chosen by the user; 0: the first device
  platform::LPARAM nextSession = 1;
  std::unique_ptr<Source> source;
};

Manager& TheManager() {
  static Manager manager;
  return manager;
}

TW_UINT16 Fail(TW_UINT16& condition, TW_UINT16 code) {
  condition = code;
  return TWRC_FAILURE;
}

// Rebuilds the list from what is connected now. When SANE fails the list stays empty, which
// callers report as TWCC_NODS. The strings are copied because SANE's own list holds only until the
// next query or sane_exit.
void ListDevices(Manager& m) {
  m.devices.clear();
  const SANE_Device** list = nullptr;
  // Local devices only: network backends may take seconds to answer, and a
  // camera of the microscope hangs on this computer.
  if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list) return;
  for (int i = 0; list[i]; ++i) {
    const SANE_Device& d = *list[i];
    Device device{0, d.name ? d.name : "", d.vendor ? d.vendor : "", d.model ? d.model : "",
                  d.type ? d.type : ""};
    // emplace leaves a known name alone and returns its entry, so the counter moves only for a new
    // device. With "a" and "b" known as 1 and 2, a new "c" gets 3, and "a" is still 1.
    auto [entry, added] = m.deviceIds.emplace(device.name, m.nextDeviceId);
    if (added) ++m.nextDeviceId;
    device.id = entry->second;
    m.devices.push_back(std::move(device));
  }
}

void FillIdentity(TW_IDENTITY& identity, const Device& device) {
  std::memset(&identity, 0, sizeof identity);
  identity.Id = device.id;
  identity.Version.MajorNum = 1;
  identity.Version.Language = TWLG_ENGLISH_USA;
  identity.Version.Country = TWCY_USA;
  CopyText(identity.Version.Info, device.type);
  identity.ProtocolMajor = 1;
  identity.ProtocolMinor = 9;
  identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  CopyText(identity.Manufacturer, device.vendor);
  CopyText(identity.ProductFamily, device.model);
  CopyText(identity.ProductName, device.name);
}

std::string DisplayName(const Device& device) {
  return device.vendor + " " + device.model + " (" + device.name + ")";
}

// Posting instead of calling lets the window callback or protocol call in progress return before
// the application reacts, for instance by disabling the source and so destroying its window.
void PostEvent(const Manager& m, const Source& s, TW_UINT16 message) {
  platform::PostMessage(m.parent, WM_SOURCE_EVENT, message, s.session);
}

// A batch of images: the count set by the application, one for "as many as
// the user takes" (each Capture is one picture).
void BeginBatch(Manager& m, Source& s) {
  // A second request during a batch is ignored, so a batch announces itself with one MSG_XFERREADY
  // however many images it has. The application learns of the rest from the count that MSG_ENDXFER
  // returns.
  if (s.pending > 0) return;
  // A count of 3 gives three images; -1 gives one, and the next Capture starts another batch.
  s.pending = s.transferCount > 0 ? s.transferCount : 1;
  if (s.window) s.window->SetCaptureEnabled(false);
  PostEvent(m, s, MSG_XFERREADY);
}

// Reached when MSG_ENDXFER takes the last image and when MSG_RESET drops the remainder; only the
// latter can find a frame still running.
void EndBatch(Manager& m, Source& s) {
  s.pending = 0;
  if (s.frameStarted) {
    sane_cancel(s.handle);
    s.frameStarted = false;
  }
  if (s.window) s.window->SetCaptureEnabled(true);
  // Without a user interface nobody could ask for more, so the source asks
  // to be closed once its images are delivered.
  if (s.enabled && !s.showUI) PostEvent(m, s, MSG_CLOSEDSREQ);
}

// Null unless the identity carries the open source's id, so a call meant for a source that is
// closed or was never opened is not served by another one.
Source* Destination(Manager& m, const TW_IDENTITY* destination) {
  if (!destination || !m.source || destination->Id != m.source->identity.Id) return nullptr;
  return m.source.get();
}

double Resolution(SANE_Handle handle) {
  // Option 0 holds the number of options in SANE, so the search starts at 1. It ends at the first
  // missing descriptor, and whatever prevents a reading leads to the 72 dpi below.
  for (SANE_Int option = 1;; ++option) {
    const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle, option);
    if (!descriptor) break;
    if (!descriptor->name || std::strcmp(descriptor->name, SANE_NAME_SCAN_RESOLUTION) != 0) continue;
    if (descriptor->size < SANE_Int(sizeof(SANE_Word))) break;
    // The extra word covers a size that is no multiple of a word: 6 bytes give 6 / 4 + 1 = 2
    // words, room for 8. Only the first word is used.
    std::vector<SANE_Word> value(size_t(descriptor->size) / sizeof(SANE_Word) + 1);
    if (sane_control_option(handle, option, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
      break;
    if (descriptor->type == SANE_TYPE_INT) return value[0];
    // SANE's fixed-point number has 16 fraction bits: 19660800 / 65536 = 300 dpi.
    if (descriptor->type == SANE_TYPE_FIXED) return SANE_UNFIX(value[0]);
    break;
  }
  return 72.0;
}

// Rounds to the nearest 1/65536 and splits the result: 72.5 becomes 4751360, so Whole is 72 and
// Frac 32768. Meant for resolutions, which are not negative.
TW_FIX32 ToFix32(double value) {
  TW_FIX32 fix{};
  const long scaled = long(value * 65536.0 + 0.5);
  fix.Whole = TW_INT16(scaled >> 16);
  fix.Frac = TW_UINT16(scaled & 0xFFFF);
  return fix;
}

// Pictures a device frame can become: single-pass RGB, grey and line art.
// 16-bit samples are delivered as their high byte.
int BitsPerPixel(const SANE_Parameters& p) {
  if (p.format == SANE_FRAME_RGB && (p.depth == 8 || p.depth == 16)) return 24;
  if (p.format == SANE_FRAME_GRAY && (p.depth == 8 || p.depth == 16)) return 8;
  if (p.format == SANE_FRAME_GRAY && p.depth == 1) return 1;
  return 0;
}

TW_UINT16 StartFrame(Source& s) {
  // ImageInfo and NativeTransfer both come through here. Whichever is first starts the frame and
  // the other continues with it, so the size reported belongs to the picture then delivered.
  if (s.frameStarted) return TWRC_SUCCESS;
  const SANE_Status started = sane_start(s.handle);
  if (started == SANE_STATUS_CANCELLED) return TWRC_CANCEL;
  if (started != SANE_STATUS_GOOD) return Fail(s.condition, TWCC_OPERATIONERROR);
  // Asked after sane_start, when SANE's answer describes the actual frame and is no longer an
  // estimate. The check on bytes_per_line also protects the division in ReadFrame.
  if (sane_get_parameters(s.handle, &s.parameters) != SANE_STATUS_GOOD || BitsPerPixel(s.parameters) == 0 ||
      s.parameters.pixels_per_line <= 0 || s.parameters.bytes_per_line <= 0) {
    // The device is already scanning here; without the cancel it would go on with a frame that
    // frameStarted does not record.
    sane_cancel(s.handle);
    return Fail(s.condition, TWCC_BADVALUE);
  }
  s.frameStarted = true;
  return TWRC_SUCCESS;
}

TW_UINT16 ImageInfo(Source& s, TW_IMAGEINFO* info) {
  if (!info) return Fail(s.condition, TWCC_BADVALUE);
  // Valid only within a batch, that is after MSG_XFERREADY and until the last MSG_ENDXFER.
  if (!s.enabled || s.pending <= 0) return Fail(s.condition, TWCC_SEQERROR);
  const TW_UINT16 started = StartFrame(s);
  if (started != TWRC_SUCCESS) return started;
  const SANE_Parameters& p = s.parameters;
  std::memset(info, 0, sizeof *info);
  info->XResolution = info->YResolution = ToFix32(Resolution(s.handle));
  info->ImageWidth = p.pixels_per_line;
  info->ImageLength = p.lines;  // -1: not known before the frame is read
  const int bits = BitsPerPixel(p);
  info->SamplesPerPixel = bits == 24 ? 3 : 1;
  // 16-bit samples are announced as 8 because MakeBitmap keeps only their high byte.
  for (int i = 0; i < info->SamplesPerPixel; ++i) info->BitsPerSample[i] = TW_INT16(bits == 1 ? 1 : 8);
  info->BitsPerPixel = TW_INT16(bits);
  info->Planar = 0;
  info->PixelType = bits == 24 ? TWPT_RGB : bits == 8 ? TWPT_GRAY : TWPT_BW;
  info->Compression = TWCP_NONE;
  return TWRC_SUCCESS;
}

// The bytes of one frame; its line count when the device did not know it
// before. CANCEL or FAILURE end it.
TW_UINT16 ReadFrame(Source& s, Frame& frame) {
  // A copy, so that correcting the line count below leaves the source's own parameters alone.
  frame.parameters = s.parameters;
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    SANE_Int length = 0;
    const SANE_Status status = sane_read(s.handle, buffer.data(), SANE_Int(buffer.size()), &length);
    if (status == SANE_STATUS_EOF) break;
    if (status == SANE_STATUS_CANCELLED) return TWRC_CANCEL;
    if (status != SANE_STATUS_GOOD) return Fail(s.condition, TWCC_OPERATIONERROR);
    // SANE may return fewer bytes than asked for, so only `length` of them count; the end of the
    // frame comes as a status of its own.
    frame.data.insert(frame.data.end(), buffer.begin(), buffer.begin() + length);
  }
  // Whole lines only. With 1000 bytes per line, 250500 bytes are 250 lines: an announced 300 or -1
  // becomes 250, while an announced 200 stays and the surplus is ignored. A frame without one full
  // line fails.
  const size_t lines = frame.data.size() / size_t(frame.parameters.bytes_per_line);
  if (frame.parameters.lines < 0 || size_t(frame.parameters.lines) > lines) frame.parameters.lines = SANE_Int(lines);
  if (frame.parameters.lines <= 0) return Fail(s.condition, TWCC_OPERATIONERROR);
  return TWRC_SUCCESS;
}

// A device-independent bitmap in a movable block: header, colour table
// (grey ramp or black and white), bottom-up rows in BGR order padded to 4.
TW_HANDLE MakeBitmap(const Frame& frame, double resolution) {
  const SANE_Parameters& p = frame.parameters;
  const int bits = BitsPerPixel(p);
  const int width = p.pixels_per_line, height = p.lines;
  // Rows are rounded up to 32 bits: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
  // hence 16 bytes for 15 of data. GHND asks for zeroed memory, so the padding and the fourth byte
  // of each colour entry need no writing.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  const uint32_t colours = bits == 8 ? 256 : bits == 1 ? 2 : 0;
  const size_t imageSize = stride * size_t(height);
  TW_HANDLE block = platform::GlobalAlloc(platform::GHND, sizeof(BITMAPINFOHEADER) + colours * 4 + imageSize);
  if (!block) return nullptr;
  auto* bytes = static_cast<uint8_t*>(platform::GlobalLock(block));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = uint16_t(bits);
  header.biCompression = BI_RGB;
  header.biSizeImage = uint32_t(imageSize);
  // Dots per inch to dots per metre, rounded: 300 / 0.0254 + 0.5 gives 11811.
  header.biXPelsPerMeter = header.biYPelsPerMeter = int32_t(resolution / 0.0254 + 0.5);
  header.biClrUsed = colours;
  std::memcpy(bytes, &header, sizeof header);
  uint8_t* table = bytes + sizeof header;
  for (uint32_t i = 0; i < colours; ++i) {
    // Line art: a set bit is black.
    const uint8_t level = bits == 1 ? uint8_t(i == 0 ? 255 : 0) : uint8_t(i);
    table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = level;
  }
  uint8_t* pixels = table + colours * 4;
  const bool wide = p.depth == 16;
  // 16-bit samples come in the host's byte order.
  const int high = wide && std::endian::native == std::endian::little ? 1 : 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = frame.data.data() + size_t(y) * size_t(p.bytes_per_line);
    // The device sends the top row first while a positive biHeight means bottom-up, so of 100 rows
    // row 0 goes to place 99.
    uint8_t* out = pixels + size_t(height - 1 - y) * stride;
    if (bits == 24) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          const size_t sample = size_t(x) * 3 + size_t(c);
          // 2 - c turns RGB into BGR: red, c = 0, lands at offset 2. For wide samples on a
          // little-endian host the red of pixel 1 is sample 3, whose high byte is in[7].
          out[3 * x + (2 - c)] = wide ? in[2 * sample + high] : in[sample];
        }
      }
    } else if (bits == 8) {
      for (int x = 0; x < width; ++x) out[x] = wide ? in[2 * size_t(x) + high] : in[x];
    } else {
      // The bits are copied as they are, since the colour table already gives a set bit its black;
      // 10 pixels take 2 bytes.
      std::memcpy(out, in, (size_t(width) + 7) / 8);
    }
  }
  platform::GlobalUnlock(block);
  return block;
}

// Hands over one image. Once past the check of `result` itself, the handle stays null unless
// TWRC_XFERDONE is returned. `pending` does not change here: the application confirms the image
// with MSG_ENDXFER, which counts it off.
TW_UINT16 NativeTransfer(Source& s, TW_HANDLE* result) {
  if (!result) return Fail(s.condition, TWCC_BADVALUE);
  *result = nullptr;
  if (!s.enabled || s.pending <= 0) return Fail(s.condition, TWCC_SEQERROR);
  const TW_UINT16 started = StartFrame(s);
  if (started != TWRC_SUCCESS) return started;
  Frame frame;
  const TW_UINT16 read = ReadFrame(s, frame);
  // The frame is over either way; the next image starts anew.
  s.frameStarted = false;
  if (read != TWRC_SUCCESS) {
    sane_cancel(s.handle);
    return read;
  }
  TW_HANDLE bitmap = MakeBitmap(frame, Resolution(s.handle));
  if (!bitmap) return Fail(s.condition, TWCC_LOWMEMORY);
  *result = bitmap;
  return TWRC_XFERDONE;
}

TW_UINT16 PendingTransfers(Manager& m, Source& s, TW_UINT16 message, TW_PENDINGXFERS* data) {
  if (!data) return Fail(s.condition, TWCC_BADVALUE);
  switch (message) {
    case MSG_GET:
      data->Count = TW_UINT16(s.pending);
      return TWRC_SUCCESS;
    case MSG_ENDXFER:
      if (!s.enabled || s.pending <= 0) return Fail(s.condition, TWCC_SEQERROR);
      if (s.frameStarted) {
        // The application skipped the image without reading it.
        sane_cancel(s.handle);
        s.frameStarted = false;
      }
      // With two images left the first call returns 1 and the batch goes on; the second reaches 0
      // and EndBatch enables Capture again or asks to be closed.
      if (--s.pending == 0) EndBatch(m, s);
      data->Count = TW_UINT16(s.pending);
      return TWRC_SUCCESS;
    case MSG_RESET:
      if (!s.enabled) return Fail(s.condition, TWCC_SEQERROR);
      EndBatch(m, s);
      data->Count = 0;
      return TWRC_SUCCESS;
  }
  return Fail(s.condition, TWCC_BADPROTOCOL);
}

// Only the transfer count can be negotiated. For the queries the source allocates the container
// and leaves it to the application; for MSG_SET it reads the application's container and does not
// free it.
TW_UINT16 Capability(Source& s, TW_UINT16 message, TW_CAPABILITY* capability) {
  if (!capability) return Fail(s.condition, TWCC_BADVALUE);
  if (capability->Cap != CAP_XFERCOUNT) return Fail(s.condition, TWCC_BADCAP);
  // BeginBatch takes the count when a batch starts, so it has to be set before the source is
  // enabled.
  if (s.enabled && message == MSG_SET) return Fail(s.condition, TWCC_SEQERROR);
  switch (message) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
      capability->ConType = TWON_ONEVALUE;
      capability->hContainer = platform::GlobalAlloc(platform::GHND, 8);
      if (!capability->hContainer) return Fail(s.condition, TWCC_LOWMEMORY);
      // The inner cast keeps -1 within 16 bits, as 65535; widened directly it would fill the upper
      // half of the item too.
      TW_ONEVALUE value{TWTY_INT16, TW_UINT32(TW_UINT16(message == MSG_GETDEFAULT ? -1 : s.transferCount))};
      std::memcpy(platform::GlobalLock(capability->hContainer), &value, sizeof value);
      platform::GlobalUnlock(capability->hContainer);
      return TWRC_SUCCESS;
    }
    case MSG_SET: {
      if (capability->ConType != TWON_ONEVALUE || platform::GlobalSize(capability->hContainer) < sizeof(TW_ONEVALUE))
        return Fail(s.condition, TWCC_BADVALUE);
      TW_ONEVALUE value;
      std::memcpy(&value, platform::GlobalLock(capability->hContainer), sizeof value);
      platform::GlobalUnlock(capability->hContainer);
      if (value.ItemType != TWTY_INT16 && value.ItemType != TWTY_UINT16) return Fail(s.condition, TWCC_BADVALUE);
      // The count travels in 16 bits; 65535 as an unsigned item is -1.
      const TW_INT16 count = TW_INT16(TW_UINT16(value.Item));
      // An unsigned 40000 arrives here as -25536 and is refused, so 32767 is the largest count.
      if (count == 0 || count < -1) return Fail(s.condition, TWCC_BADVALUE);
      s.transferCount = count;
      return TWRC_SUCCESS;
    }
    case MSG_RESET:
      s.transferCount = -1;
      return TWRC_SUCCESS;
  }
  return Fail(s.condition, TWCC_BADPROTOCOL);
}

// Enabling with a user interface shows the window and waits for Capture. Without one the batch
// starts at once, and MSG_XFERREADY is posted before this call returns.
TW_UINT16 UserInterface(Manager& m, Source& s, TW_UINT16 message, TW_USERINTERFACE* ui) {
  if (!ui) return Fail(s.condition, TWCC_BADVALUE);
  if (message == MSG_ENABLEDS) {
    if (s.enabled) return Fail(s.condition, TWCC_SEQERROR);
    s.enabled = true;
    s.showUI = ui->ShowUI != 0;
    s.pending = 0;
    ui->ModalUI = 0;
    if (s.showUI) {
      Source* source = &s;
      Manager* manager = &m;
      if (!s.window) {
        // The callbacks may hold plain pointers: the manager is static, and the source owns the
        // window and destroys it before itself. Closing only posts the request; the window goes
        // when the application answers with MSG_DISABLEDS.
        s.window = std::make_unique<twain::SourceWindow>(
            Text(s.identity.ProductFamily) + " (" + s.deviceName + ")",
            [manager, source] { BeginBatch(*manager, *source); },
            [manager, source] { PostEvent(*manager, *source, MSG_CLOSEDSREQ); });
      }
      s.window->SetCaptureEnabled(true);
      s.window->Show();
    } else {
      BeginBatch(m, s);
    }
    return TWRC_SUCCESS;
  }
  if (message == MSG_DISABLEDS) {
    if (!s.enabled) return Fail(s.condition, TWCC_SEQERROR);
    if (s.frameStarted) {
      sane_cancel(s.handle);
      s.frameStarted = false;
    }
    s.pending = 0;
    // From here on ProcessEvent swallows this source's events still in the queue, so a late
    // MSG_XFERREADY does not reach the application.
    s.enabled = false;
    s.window.reset();
    return TWRC_SUCCESS;
  }
  return Fail(s.condition, TWCC_BADPROTOCOL);
}

TW_UINT16 ProcessEvent(Manager& m, Source& s, TW_EVENT* event) {
  if (!event) return Fail(s.condition, TWCC_BADVALUE);
  // Set before the message is examined, so an event that is not ours or is stale carries no
  // protocol message.
  event->TWMessage = MSG_NULL;
  const auto* message = static_cast<const platform::MSG*>(event->pEvent);
  // TWRC_NOTDSEVENT tells the application to dispatch the message itself. The window is compared
  // too, because another window may use the same WM_USER number for something else.
  if (!message || message->message != WM_SOURCE_EVENT || message->hwnd != m.parent) return TWRC_NOTDSEVENT;
  // An event of an earlier session of this source is swallowed unseen.
  if (message->lParam == s.session && s.enabled) event->TWMessage = TW_UINT16(message->wParam);
  return TWRC_DSEVENT;
}

TW_UINT16 OpenSource(Manager& m, TW_IDENTITY* identity) {
  if (!identity) return Fail(m.condition, TWCC_BADVALUE);
  if (m.source) return Fail(m.condition, TWCC_SEQERROR);  // one source at a time
  // Listed afresh, so a device plugged in since the last listing can be opened and one taken away
  // is not found.
  ListDevices(m);
  // By the Id the manager gave, else by the device name; nothing given
  // means the default source, as the standard allows.
  const std::string name = Text(identity->ProductName);
  const Device* device = nullptr;
  for (const Device& d : m.devices)
    if (identity->Id != 0 ? d.id == identity->Id : (!name.empty() && d.name == name)) device = &d;
  if (!device && identity->Id == 0 && name.empty()) {
    // defaultId 0 matches no device, and neither does the id of one that is unplugged; both fall
    // back to the first listed.
    for (const Device& d : m.devices)
      if (d.id == m.defaultId) device = &d;
    if (!device && !m.devices.empty()) device = &m.devices.front();
  }
  if (!device) return Fail(m.condition, TWCC_NODS);
  // Kept local until everything has succeeded, so a failed opening leaves the manager without a
  // source and free to try again.
  auto source = std::make_unique<Source>();
  if (sane_open(device->name.c_str(), &source->handle) != SANE_STATUS_GOOD) {
    // Makes sure the destructor does not close a handle that was never opened.
    source->handle = nullptr;
    return Fail(m.condition, TWCC_OPERATIONERROR);
  }
  FillIdentity(source->identity, *device);
  source->deviceName = device->name;
  source->session = m.nextSession++;
  *identity = source->identity;
  m.source = std::move(source);
  return TWRC_SUCCESS;
}

TW_UINT16 Identity(Manager& m, TW_UINT16 message, TW_IDENTITY* identity) {
  if (!identity) return Fail(m.condition, TWCC_BADVALUE);
  switch (message) {
    case MSG_GETDEFAULT:
    case MSG_GETFIRST:
    case MSG_GETNEXT: {
      // MSG_GETNEXT continues on the list taken earlier, because a new listing could shift the
      // entries under the index. With three devices MSG_GETFIRST and two MSG_GETNEXT return them
      // all, and the third MSG_GETNEXT gives TWRC_ENDOFLIST.
      if (message != MSG_GETNEXT) {
        ListDevices(m);
        m.nextListed = 0;
      }
      if (m.devices.empty()) return Fail(m.condition, TWCC_NODS);
      if (message == MSG_GETDEFAULT) {
        const Device* device = &m.devices.front();
        for (const Device& d : m.devices)
          if (d.id == m.defaultId) device = &d;
        FillIdentity(*identity, *device);
        return TWRC_SUCCESS;
      }
      if (m.nextListed >= m.devices.size()) return TWRC_ENDOFLIST;
      FillIdentity(*identity, m.devices[m.nextListed++]);
      return TWRC_SUCCESS;
    }
    case MSG_USERSELECT: {
      ListDevices(m);
      if (m.devices.empty()) return Fail(m.condition, TWCC_NODS);
      std::vector<std::string> names;
      // Stays at the first entry when no default is set or the default device is not connected.
      int current = 0;
      for (size_t i = 0; i < m.devices.size(); ++i) {
        names.push_back(DisplayName(m.devices[i]));
        if (m.devices[i].id == m.defaultId) current = int(i);
      }
      const int chosen = twain::SelectSource(names, current);
      // Leaving without a choice keeps the earlier default and does not touch `identity`.
      if (chosen < 0 || size_t(chosen) >= m.devices.size()) return TWRC_CANCEL;
      m.defaultId = m.devices[size_t(chosen)].id;
      FillIdentity(*identity, m.devices[size_t(chosen)]);
      return TWRC_SUCCESS;
    }
    case MSG_OPENDS:
      return OpenSource(m, identity);
    case MSG_CLOSEDS: {
      if (!m.source || identity->Id != m.source->identity.Id) return Fail(m.condition, TWCC_NODS);
      m.source.reset();
      return TWRC_SUCCESS;
    }
  }
  return Fail(m.condition, TWCC_BADPROTOCOL);
}

TW_UINT16 Parent(Manager& m, TW_UINT16 message, TW_IDENTITY* origin, void* data) {
  if (message == MSG_OPENDSM) {
    if (m.open) return Fail(m.condition, TWCC_SEQERROR);
    auto* window = static_cast<platform::HWND*>(data);
    // Every source event is posted to this window, so the manager does not open without a valid
    // one.
    if (!window || !platform::IsWindow(*window)) return Fail(m.condition, TWCC_BADVALUE);
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return Fail(m.condition, TWCC_BUMMER);
    m.open = true;
    m.parent = *window;
    m.applicationId = 1;
    // The application must present this id in its later calls; DSM_Entry refuses any other with
    // TWCC_SEQERROR.
    origin->Id = m.applicationId;
    return TWRC_SUCCESS;
  }
  if (message == MSG_CLOSEDSM) {
    if (!m.open) return Fail(m.condition, TWCC_SEQERROR);
    // A source left open goes with its manager.
    m.source.reset();
    m.devices.clear();
    // Comes after the source is reset, since its destructor still calls sane_cancel and
    // sane_close, which need SANE initialised.
    sane_exit();
    m.open = false;
    m.parent = nullptr;
    return TWRC_SUCCESS;
  }
  return Fail(m.condition, TWCC_BADPROTOCOL);
}

}  // namespace

// Dispatches in a fixed order: status, opening and closing, the manager's own calls, then calls
// for the open source. Each stage relies on the checks before it, so the source's functions run
// only with the manager open and the right source addressed.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest,
                                                                       TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                                       TW_MEMREF pData) {
  Manager& m = TheManager();
  if (!pOrigin) return TWRC_FAILURE;
  // Answered before the check for an open manager, so an application can ask why MSG_OPENDSM
  // failed.
  if (DG == DG_CONTROL && DAT == DAT_STATUS) {
    auto* status = static_cast<TW_STATUS*>(pData);
    if (!status || MSG != MSG_GET) return TWRC_FAILURE;
    Source* source = Destination(m, pDest);
    // A reference, so the reset below clears the very record that was read: a second query returns
    // TWCC_SUCCESS. Without a matching source the manager's condition is reported.
    TW_UINT16& condition = source ? source->condition : m.condition;
    status->ConditionCode = condition;
    status->Reserved = 0;
    condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && DAT == DAT_PARENT) return Parent(m, MSG, pOrigin, pData);
  if (!m.open || pOrigin->Id != m.applicationId) return Fail(m.condition, TWCC_SEQERROR);
  if (DG == DG_CONTROL && DAT == DAT_IDENTITY) return Identity(m, MSG, static_cast<TW_IDENTITY*>(pData));

  Source* source = Destination(m, pDest);
  // Recorded with the manager, as there is no source to hold it; a status query with the same
  // destination finds it there.
  if (!source) return Fail(m.condition, TWCC_BADDEST);
  Source& s = *source;
  if (DG == DG_CONTROL) {
    switch (DAT) {
      case DAT_CAPABILITY:
        return Capability(s, MSG, static_cast<TW_CAPABILITY*>(pData));
      case DAT_USERINTERFACE:
        return UserInterface(m, s, MSG, static_cast<TW_USERINTERFACE*>(pData));
      case DAT_EVENT:
        if (MSG != MSG_PROCESSEVENT) break;
        return ProcessEvent(m, s, static_cast<TW_EVENT*>(pData));
      case DAT_PENDINGXFERS:
        return PendingTransfers(m, s, MSG, static_cast<TW_PENDINGXFERS*>(pData));
    }
  } else if (DG == DG_IMAGE && MSG == MSG_GET) {
    if (DAT == DAT_IMAGEINFO) return ImageInfo(s, static_cast<TW_IMAGEINFO*>(pData));
    if (DAT == DAT_IMAGENATIVEXFER) return NativeTransfer(s, static_cast<TW_HANDLE*>(pData));
  }
  return Fail(s.condition, TWCC_BADPROTOCOL);
}
