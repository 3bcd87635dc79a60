#pragma once
// The pictures of docs/windows and the code that draws each one. Beside the
// pictures of a folder lies "pictures.manifest": a line a picture naming the
// dialog class it shows and every source file that draws that class, each
// with the hash of its content when the picture was taken; a first line "*"
// holds the drawing code every window shares (the GTK backend, the window
// model's controls and layout, the drawing contexts, the painted controls).
// A picture is older than its code when one of those files now holds other
// content, is gone, or when another file draws the class now. Content, not
// file times: a fresh clone's files all have the same time.
#include <string>
#include <vector>

namespace gtktest {

constexpr char kPictureManifest[] = "pictures.manifest";

// The source files (relative to `root`, sorted) that draw `className`: the
// files that declare it or define one of its members at namespace scope,
// and those of the classes it derives from, up to the window model's.
std::vector<std::string> DrawingSources(const std::string& root, const std::string& className);
// The drawing code every window shares.
std::vector<std::string> SharedDrawingSources(const std::string& root);
// The content hash of a file (16 hex digits), empty when it cannot be read.
std::string ContentHash(const std::string& path);

// Writes (or rewrites) the line of picture `picture` ("CViewCCTrans.png") of
// `folder` as drawn by `className` now, with the id of the control that had
// the focus (-1: not known), and the shared line.
void RecordPicture(const std::string& root, const std::string& folder, const std::string& picture,
                   const std::string& className, int focus = -1);

// What makes the pictures of `folder` older than the code under `root`, one
// text a fault (empty: every picture is as new as its code).
std::vector<std::string> StalePictures(const std::string& root, const std::string& folder);
// The pictures of the two folders (one window at two screen sizes) whose
// focus differs, one text a picture.
std::vector<std::string> FocusDiffers(const std::string& folder, const std::string& other);

}  // namespace gtktest
