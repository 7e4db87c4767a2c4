#pragma once
// TRovodErIO: the component through which the whole system reads and writes images.
//
// One instance holds one target image (a TIEBitmap it owns, or one the caller attaches), one
// parameter and metadata record (Params) and the progress and finish events. Every load and save
// method follows one call protocol:
//   1. file methods set Aborting before the file is opened, so that a failure to open leaves it
//      set; stream methods clear it; the codec gets the progress record of ProgressRec();
//   2. MakeConsistentBitmap(allowed formats); on false the method calls DoFinishWork and fails;
//   3. a load resets Params, drops the target's alpha channel, runs the reader (Preview false),
//      then CheckDPI, AdjustDPI (when AutoAdjustDPI), sets Params.FileName (file loads; stream
//      loads clear it) and Params.FileType, UpdateViewDPI, Update; the result is !Aborting;
//   4. a save converts the target to ie24RGB unless the format keeps others, runs the writer and
//      sets Params.FileName / FileType after a file save;
//   5. DoFinishWork on every exit once step 2 has begun, also when an exception passes
//      (TFinishWorkOnExit).
// Codecs report bad data through the abort flag, never by raising; opening or creating a file
// raises platform::EFOpenError / EFCreateError to the caller.
//
// An instance serves one operation at a time; all calls run on the caller's thread, unless
// AsyncMode moves them to background threads (below).
#include "imaging/container/iebase.h"
#include "imaging/container/iefont.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iepreviews.h"
#include "imaging/processing/ieview.h"
#include "platform/graphics/color.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TStream;
class TBitmap;
}

namespace imaging {

class TIEBitmap;

// Text forms of a picture (SaveToText); only Base64 reads back.
enum class TIETextFormat { ietfPascal, ietfHex, ietfBase64, ietfASCIIArt };

using TIENotifyEvent = std::function<void(void* Sender)>;
// An acquired picture arrives; setting Handled keeps it out of the target.
using TIEAcquireBitmapEvent = std::function<void(void* Sender, TIEBitmap* ABitmap, bool& Handled)>;

enum class TIEIOSeekDestination { ieioSeekFirst, ieioSeekPrior, ieioSeekNext, ieioSeekLast };

class TRovodErIO : public IIEParamsOwner, public TIEControlUser {
public:
    // An empty image of its own as target, Params with their defaults.
    TRovodErIO();
    ~TRovodErIO() override;
    TRovodErIO(const TRovodErIO&) = delete;
    TRovodErIO& operator=(const TRovodErIO&) = delete;

    // A component working on the caller's bitmap (which stays the caller's).
    static std::unique_ptr<TRovodErIO> CreateFromBitmap(TIEBitmap* Bitmap);
    static std::unique_ptr<TRovodErIO> CreateFromBitmap(platform::TBitmap* Bitmap);

    // ---- The target ------------------------------------------------------------------------------
    // Exactly one kind of target is active. Setting a TIEBitmap forgets a wrapped system bitmap and
    // frees the component's own image; nullptr leaves the component without target, and every
    // later load or save then fails. Attaching (AttachedIEBitmap, AttachedBitmap) a non-null target
    // detaches a view or image control; a nullptr is ignored while one is attached.
    TIEBitmap* GetIEBitmap() const { return fIEBitmap; }
    void SetIEBitmap(TIEBitmap* Value);
    TIEBitmap* GetAttachedIEBitmap() const { return fIEBitmap; }
    void SetAttachedIEBitmap(TIEBitmap* Value);
    // A system bitmap that the target wraps (the target reads and writes its pixels in place); a
    // target that keeps its pixels in a system bitmap gives that one.
    virtual platform::TBitmap* GetBitmap();
    void SetBitmap(platform::TBitmap* Value);
    platform::TBitmap* GetAttachedBitmap() const { return fBitmap; }
    void SetAttachedBitmap(platform::TBitmap* Value);
    // A view (the viewer's, for one) whose image is the target: its own TIEBitmap, or a system bitmap
    // it holds, wrapped. The component follows the view when it replaces its image and forgets it
    // when it goes away (working on an own empty image then); nullptr detaches the same way. Loads
    // hand the view the picture's resolution and have it repaint (from a background operation, on
    // the starting thread's event loop).
    void SetAttachedRovodEr(TIEView* Value);
    TIEView* GetAttachedRovodEr() const { return fRovodErView; }
    // An image control whose system bitmap the target wraps. nullptr frees the target's pixels.
    void SetAttachedTImage(TIEImageControl* Value);
    TIEImageControl* GetAttachedTImage() const { return fTImage; }
    // The attached view replaced its image (Destroying: it goes away): the target follows it and
    // Params take the view's resolution.
    void ViewBitmapChanged(void* Sender, bool Destroying);
    // An attached view or image control goes away.
    void Notification(TIEControl* AComponent) override;
    // ---- Parameters and outcome -------------------------------------------------------------------
    TIOParamsVals& Params() { return *fParams; }
    const TIOParamsVals& Params() const { return *fParams; }
    // Abort and failure flag of the last operation.
    bool GetAborting() const { return fAborting; }
    void SetAborting(bool Value) { fAborting = Value; }
    bool* ParamsAborting() override { return &fAborting; }
    // Params := a copy of Source's parameters; nullptr is ignored.
    void AssignParams(const TRovodErIO* Source);
    void AssignParams(const TIOParamsVals* Source);
    // Params.IsNativePixelFormat.
    bool GetNativePixelFormat() const;
    void SetNativePixelFormat(bool Value);
    // "5.1.1"; assigning a version is ignored.
    std::string GetRovodErVersion() const { return "5.1.1"; }
    void SetRovodErVersion(const std::string&) {}

    // ---- Options ----------------------------------------------------------------------------------
    // With a view attached, the view's background; setting it reaches the view only with
    // ChangeBackground (never a view of several images) and is otherwise ignored.
    platform::TColor GetBackground() const;
    void SetBackground(platform::TColor Value);
    // Whether setting Background reaches an attached view.
    bool GetChangeBackground() const { return fChangeBackground; }
    void SetChangeBackground(bool Value) { fChangeBackground = Value; }
    // JPEG, TIFF and PCX stream methods write and expect the 12-byte stream header.
    bool GetStreamHeaders() const { return fStreamHeaders; }
    void SetStreamHeaders(bool Value) { fStreamHeaders = Value; }
    // After a load, resample so that the horizontal and vertical resolution agree (AdjustDPI).
    bool GetAutoAdjustDPI() const { return fAutoAdjustDPI; }
    void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
    // That resampling filters (the library's default filter) instead of picking pixels.
    bool GetFilteredAdjustDPI() const { return fFilteredAdjustDPI; }
    void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
    // Also the target's default dither method, when there is a target.
    TIEDitherMethod GetDefaultDitherMethod() const { return fDefaultDitherMethod; }
    void SetDefaultDitherMethod(TIEDitherMethod Value);
    // Proxy of downloads; held in memory only, never written anywhere or logged.
    const std::string& GetProxyAddress() const { return fProxyAddress; }
    void SetProxyAddress(const std::string& Value) { fProxyAddress = Value; }
    const std::string& GetProxyUser() const { return fProxyUser; }
    void SetProxyUser(const std::string& Value) { fProxyUser = Value; }
    const std::string& GetProxyPassword() const { return fProxyPassword; }
    void SetProxyPassword(const std::string& Value) { fProxyPassword = Value; }

    // Settings of the parameter dialogs (the program's own dialogs read them).
    const TFont& GetPreviewFont() const { return fPreviewFont; }
    void SetPreviewFont(const TFont& Value) { fPreviewFont = Value; }
    bool GetPreviewFontEnabled() const { return fPreviewFontEnabled; }
    void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
    TPreviewsParams PreviewsParams;

    // ---- Events -----------------------------------------------------------------------------------
    // (Sender, percent). Runs on the thread of the operation: a handler only stores or posts.
    TIEProgressEvent OnProgress;
    // After every operation, once DoFinishWork has reported 100.
    TIENotifyEvent OnFinishWork;

    // An acquired picture (OnAcquireBitmap may take it), and the end of an acquisition.
    TIEAcquireBitmapEvent OnAcquireBitmap;
    TIENotifyEvent OnAcquireClose;

    // After a change of the target: a wrapped system bitmap loses the target's alpha channel, and
    // an attached view repaints.
    virtual void Update();

    // ---- Acquisition callbacks (the acquisition itself belongs to the platform) --------------------
    // Calls OnAcquireBitmap when it is set.
    virtual void DoAcquireBitmapEvent(TIEBitmap* ABitmap, bool& Handled);
    // Unless the handler took it: IOParams := Params, the target becomes a copy of ABitmap
    // (AdjustDPI when AutoAdjustDPI), Update. Nothing without target.
    virtual void DoAcquireBitmap(TIEBitmap* ABitmap, TIOParamsVals*& IOParams);
    // Calls OnAcquireClose when it is set.
    virtual void DoAcquireClose();

    // ---- Load, parameter and save dispatch --------------------------------------------------------
    // By extension (ImageFormat -1) or by an explicit file type (above 0).
    virtual bool LoadFromFile(const std::string& FileName, int32_t ImageFormat = -1);
    // By content, reconciled with the extension; by extension when the content is not recognised.
    virtual bool LoadFromFileAuto(const std::string& FileName);
    virtual bool LoadFromFileFormat(const std::string& FileName, int32_t FileFormat);
    virtual bool LoadFromStream(platform::TStream& Stream);
    virtual bool LoadFromStreamFormat(platform::TStream& Stream, int32_t FileFormat);
    // Format 0: by content. A nil buffer or size 0 sets Aborting and does nothing else.
    virtual void LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format);
    virtual void ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format);
    // Parameters only: no pixels are decoded; failures leave Params.FileType 0 and never raise.
    virtual void ParamsFromFile(const std::string& FileName);
    virtual void ParamsFromFileFormat(const std::string& FileName, int32_t Format);
    virtual void ParamsFromStream(platform::TStream& Stream);
    virtual void ParamsFromStreamFormat(platform::TStream& Stream, int32_t Format);
    virtual void SaveToFile(const std::string& FileName, int32_t ImageFormat = -1);
    virtual void SaveToStream(platform::TStream& Stream, int32_t FileType);

    // ---- Per-format load and save methods -----------------------------------------------------------
    // TIFF: pages in the file, -1 when aborted. GIF: frames in the file (the stream method gives -1
    // when aborted).
    int32_t LoadFromFileTIFF(const std::string& FileName);
    int32_t LoadFromStreamTIFF(platform::TStream& Stream);
    int32_t LoadFromFileGIF(const std::string& FileName);
    int32_t LoadFromStreamGIF(platform::TStream& Stream);
    bool LoadFromFileJpeg(const std::string& FileName);
    bool LoadFromStreamJpeg(platform::TStream& Stream);
    bool LoadFromFilePCX(const std::string& FileName);
    bool LoadFromStreamPCX(platform::TStream& Stream);
    bool LoadFromFileBMP(const std::string& FileName);
    bool LoadFromStreamBMP(platform::TStream& Stream);
    bool LoadFromFileICO(const std::string& FileName);
    bool LoadFromStreamICO(platform::TStream& Stream);
    bool LoadFromFileCUR(const std::string& FileName);
    bool LoadFromStreamCUR(platform::TStream& Stream);
    bool LoadFromFilePNG(const std::string& FileName);
    bool LoadFromStreamPNG(platform::TStream& Stream);
    bool LoadFromFileTGA(const std::string& FileName);
    bool LoadFromStreamTGA(platform::TStream& Stream);
    bool LoadFromFilePXM(const std::string& FileName);
    bool LoadFromStreamPXM(platform::TStream& Stream);
    bool LoadFromFileJP2(const std::string& FileName);
    bool LoadFromStreamJP2(platform::TStream& Stream);
    bool LoadFromFileJ2K(const std::string& FileName);
    bool LoadFromStreamJ2K(platform::TStream& Stream);
    bool LoadFromFileDCX(const std::string& FileName);
    bool LoadFromStreamDCX(platform::TStream& Stream);
    bool LoadFromFileDICOM(const std::string& FileName);
    bool LoadFromStreamDICOM(platform::TStream& Stream);
    bool LoadFromFilePSD(const std::string& FileName);  // the merged picture
    bool LoadFromStreamPSD(platform::TStream& Stream);
    bool LoadFromFileHDP(const std::string& FileName);
    bool LoadFromStreamHDP(platform::TStream& Stream);
    bool LoadFromFileWBMP(const std::string& FileName);
    bool LoadFromStreamWBMP(platform::TStream& Stream);

    void SaveToFileTIFF(const std::string& FileName);
    void SaveToStreamTIFF(platform::TStream& Stream);
    void SaveToFileGIF(const std::string& FileName);
    void SaveToStreamGIF(platform::TStream& Stream);
    void SaveToFileJpeg(const std::string& FileName);
    void SaveToStreamJpeg(platform::TStream& Stream);
    void SaveToFilePCX(const std::string& FileName);
    void SaveToStreamPCX(platform::TStream& Stream);
    void SaveToFileBMP(const std::string& FileName);
    void SaveToStreamBMP(platform::TStream& Stream);
    void SaveToFilePNG(const std::string& FileName);
    void SaveToStreamPNG(platform::TStream& Stream);
    void SaveToFileTGA(const std::string& FileName);
    void SaveToStreamTGA(platform::TStream& Stream);
    void SaveToFilePXM(const std::string& FileName);
    void SaveToStreamPXM(platform::TStream& Stream);
    void SaveToFileJP2(const std::string& FileName);
    void SaveToStreamJP2(platform::TStream& Stream);
    void SaveToFileJ2K(const std::string& FileName);
    void SaveToStreamJ2K(platform::TStream& Stream);
    void SaveToFileDCX(const std::string& FileName);
    void SaveToStreamDCX(platform::TStream& Stream);
    void SaveToFileDICOM(const std::string& FileName);
    void SaveToStreamDICOM(platform::TStream& Stream);
    void SaveToFilePSD(const std::string& FileName);  // a .psb name writes the large-document form
    void SaveToStreamPSD(platform::TStream& Stream);
    void SaveToFileHDP(const std::string& FileName);
    void SaveToStreamHDP(platform::TStream& Stream);
    // One icon entry per leading size of Params.ICO_Sizes (up to the first without a width), at the
    // depth of ICO_BitCount at the same place.
    void SaveToFileICO(const std::string& FileName);
    void SaveToStreamICO(platform::TStream& Stream);
    void SaveToFileWBMP(const std::string& FileName);
    void SaveToStreamWBMP(platform::TStream& Stream);

    // ---- Camera raw and raw pixel data (ieio_raw.cpp) -----------------------------------------------
    // Camera raw goes to the format that owns the extension "RAW" (normally the camera-raw plug-in);
    // without one, the stream is recognised by its content.
    bool LoadFromFileRAW(const std::string& FileName);
    bool LoadFromStreamRAW(platform::TStream& Stream);
    // Raw pixel data: the target's size and pixel format describe the data (BMPRAW_ parameters give
    // the layout). An empty file name does nothing at all.
    bool LoadFromFileBMPRAW(const std::string& FileName);
    bool LoadFromStreamBMPRAW(platform::TStream& Stream);
    void SaveToFileBMPRAW(const std::string& FileName);
    void SaveToStreamBMPRAW(platform::TStream& Stream);
    // The largest JPEG picture stored in a CRW camera file, always on the calling thread. False for an
    // empty name (nothing else happens) and, with Aborting set, when the file holds none.
    bool LoadJpegFromFileCRW(const std::string& FileName);

    // ---- Resources and pages (ieio_resource.cpp, ieio_pages.cpp) ------------------------------------
    // Loads the resource Type/Name (letter case ignored) of the program's own resources (ModulePath
    // empty or the program's file) or of a resource file (ModulePath: a Qt binary resource file).
    // Format 0: by content. Params.IsResource is set during the load. A missing resource fails with
    // Aborting set; a module file that cannot be opened raises platform::EFOpenError. In AsyncMode the
    // resource's bytes live until the background load has ended.
    void LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                          const std::string& ResourceName, int32_t Format);
    // The first, previous, next or last page of FileName (empty: Params.FileName), loaded by extension
    // when FileName is given or the page changes; returns the new page index (never below 0).
    int32_t Seek(TIEIOSeekDestination Destination, const std::string& FileName = {});
    // Replaces page Params.TIFF_ImageIndex of the TIFF in Stream (the whole stream, from position 0)
    // by the target. The stream is rewritten only once the page was removed and the new one written,
    // so a failure leaves it as it was; returns the page count, 0 with Aborting set on failure (-1 in
    // AsyncMode, where the whole replacement runs in the background).
    int32_t ReplaceStreamTIFF(platform::TStream& Stream);

    // The process-wide print log (ieprintlog.h), whichever component sets it.
    std::string GetPrintLogFile() const;
    void SetPrintLogFile(const std::string& Value);
    // One page of PostScript or PDF (the target as ie1g or ie24RGB). The file is created only when a
    // page was written.
    void SaveToFilePS(const std::string& FileName);
    void SaveToStreamPS(platform::TStream& Stream);
    void SaveToFilePDF(const std::string& FileName);
    void SaveToStreamPDF(platform::TStream& Stream);

    // ---- Frames of GIF files ---------------------------------------------------------------------------
    // Inserts the target as frame Params.GIF_ImageIndex of an existing GIF file (at the end when
    // beyond the last), widening the logical screen to cover it (GIF_WinWidth / GIF_WinHeight are
    // raised to the frame's extent) and making sure the file has a looping block (the file's own loop
    // count, 0 when it had none). Returns the new frame count; 0 with Aborting set when the file is
    // not a GIF or the frame cannot be written. The file is replaced in one atomic step, so a failure
    // leaves it as it was. Raises EFOpenError when the file cannot be read.
    int32_t InsertToFileGIF(const std::string& FileName);
    // Replaces frame Params.GIF_ImageIndex of the file by the target: the removal and the insertion
    // are done on a copy that replaces the file only once both succeeded.
    int32_t ReplaceFileGIF(const std::string& FileName);

    // ---- Documents of several pages ------------------------------------------------------------------
    // Create opens a document (one of each kind at a time), SaveTo adds the target as its next page
    // (nothing without a target; the target becomes ie24RGB unless it is ie1g or ie24RGB) and Close
    // writes it out. The file is written beside its final name and takes it only on Close, so an
    // unfinished document never replaces a file. The component's destruction closes open documents.
    // Close without an open document does nothing; file errors raise the stream errors.
    void CreatePSFile(const std::string& FileName);
    void SaveToPS();
    void ClosePSFile();
    void CreatePDFFile(const std::string& FileName);
    void SaveToPDF();
    void ClosePDFFile();

    // ---- Pages of TIFF files -------------------------------------------------------------------------
    // Inserts the target as page Params.TIFF_ImageIndex of an existing little-endian TIFF (appended
    // when beyond the last page); the new page count, or 0 with Aborting set. The file form replaces
    // the file atomically; the stream form works on the whole stream from position 0.
    int32_t InsertToFileTIFF(const std::string& FileName);
    int32_t InsertToStreamTIFF(platform::TStream& Stream);
    // Replaces page Params.TIFF_ImageIndex of the file by the target (one atomic replacement).
    int32_t ReplaceFileTIFF(const std::string& FileName);

    // ---- Pages of DCX files (ieio_pagefiles.cpp) -------------------------------------------------------
    // Puts the target in as page Params.DCX_ImageIndex of an existing DCX file (after the last page
    // when beyond it). The file is replaced atomically, only when the page was written (Aborting
    // clear); Params.FileName and FileType stay. Raises EFOpenError when the file cannot be read.
    void InsertToFileDCX(const std::string& FileName);

    // ---- Metadata written into existing files, the image data untouched ----------------------------
    // The file forms replace the file atomically and only on success; false (Aborting set) when the
    // JPEG marker walk fails, the block does not fit one segment or the new file cannot be written.
    // Missing or unreadable files raise the stream errors.
    bool InjectJpegIPTC(const std::string& FileName);
    bool InjectJpegEXIF(const std::string& FileName);
    // From InputStream's position to OutputStream's; Output may hold a partial copy after a failure.
    bool InjectJpegIPTCStream(platform::TStream& InputStream, platform::TStream& OutputStream);
    bool InjectJpegEXIFStream(platform::TStream& InputStream, platform::TStream& OutputStream);
    // Replaces the Exif tags of page pageIndex of a TIFF. False, with nothing written, when the TIFF is
    // big-endian or not a TIFF, or pageIndex is not one of its pages.
    bool InjectTIFFEXIF(const std::string& FileName, int32_t pageIndex);
    bool InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName, int32_t pageIndex);
    bool InjectTIFFEXIF(platform::TStream& InputStream, platform::TStream& OutputStream, int32_t pageIndex);

    // The desktop's own thumbnail of a file (ieio_desktopthumb.cpp): the one the desktop's shared
    // thumbnail cache holds for the file's present modification time, of about the desired size
    // (scaled down to fit it, never up). Without one, or when it is at most 9 pixels wide: Aborting
    // set, false. Params.FileType is the file's own type (22 for .wmv, 23 for MPEG files).
    bool LoadThumbnailFromExplorer(const std::string& FileName, int32_t iDesiredWidth, int32_t iDesiredHeight);

    // ---- Pictures from the web (ieio_url.cpp) -------------------------------------------------------------
    // Downloads the picture at an http or https address (through the proxy below when one is set) and
    // loads it by its content; Params.FileName becomes the address. Only http and https are followed,
    // also through redirects; certificates are verified; the reply is bounded and an idle transfer ends.
    // False with Aborting set when the download or the load fails. In AsyncMode it runs in the
    // background (placeholder true). LoadFromFile hands it names that start with an address scheme.
    bool LoadFromURL(const std::string& URL);

    // ---- Video frames (ieio_video.cpp) ------------------------------------------------------------------
    // An AVI file, or an MPEG (.mpe, .mpg, .mpeg) or Windows Media (.wmv) file, opened for its frames:
    // the frame count, 0 with Aborting set when the file cannot be opened. A second open closes the
    // first. The loads put frame FrameIndex (from 0, in display order) into the target as ie24RGB
    // (Params.ImageIndex and ImageCount: the frame and the count); false with Aborting set when the
    // file has no such frame or it cannot be decoded. In AsyncMode the loads run in the background.
    int32_t OpenAVIFile(const std::string& FileName);
    bool LoadFromAVI(int32_t FrameIndex);
    void CloseAVIFile();
    int32_t OpenMediaFile(const std::string& FileName);
    bool LoadFromMediaFile(int32_t FrameIndex);
    void CloseMediaFile();

    // The record's owner link: the target image, and the attached view.
    TIEBitmap* ParamsBitmap() override { return fIEBitmap; }
    void ParamsDpiXChanged(int32_t Value) override;
    void ParamsDpiYChanged(int32_t Value) override;
    TIEView* ParamsView() override { return fRovodErView; }

    // ---- Metafiles (ieio_metafile.cpp) -------------------------------------------------------------------
    // Draws a WMF or EMF file onto a new 24-bit target of Width x Height pixels filled with Background: a
    // negative side follows the other keeping the aspect ratio, both negative keep the metafile's own size
    // (pixels at the screen resolution), 0 on either side does nothing (false). Sizes above the library's
    // MaxImageEMFSize are scaled down to it. WithAlpha: what the drawing leaves untouched is transparent
    // (so is a drawn pixel of exactly red 3, green 2, blue 1, the key colour). A file that is neither kind
    // raises EIEException "Invalid metafile"; one that cannot be drawn sets Aborting. The file form runs in
    // the background in AsyncMode (placeholder true).
    bool ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha);
    bool ImportMetafile(platform::TStream& Stream, int32_t Width, int32_t Height, bool WithAlpha);
    // Draws a metafile file over the target (as ie24RGB) at (x, y), sized as ImportMetafile sizes it; only
    // (Width - 1) x (Height - 1) pixels of the drawing reach the target.
    void MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height);

    // ---- Pictures as text (ieio_text.cpp) ------------------------------------------------------------------
    // The picture encoded as ImageFormat (as SaveToStream writes it), written as a constant declaration
    // named after Params.FileName, a hexadecimal list or Base64; or the pixels as a character picture
    // (one line per row, "W" for black to a blank for white). A failed save gives an empty list. The file
    // form sets Params.FileName first. Lines end with CR LF.
    virtual void SaveToText(const std::string& FileName, int32_t ImageFormat, TIETextFormat TextFormat);
    virtual void SaveToText(platform::TStream& Stream, int32_t ImageFormat, TIETextFormat TextFormat);
    // Base64 text loaded as LoadFromStream does; other forms raise "Unsupported text format".
    bool LoadFromText(const std::string& FileName, TIETextFormat TextFormat);
    bool LoadFromText(platform::TStream& Stream, TIETextFormat TextFormat);

    // ---- Background operations (ieio_async.cpp) -------------------------------------------------------
    // With AsyncMode set on a component that works on the caller's image (not one of its own), every
    // load and save method starts a background thread that runs the same call and returns at once with
    // a placeholder result (true, -1 or nothing). The outcome is Aborting once the thread ended; an
    // exception on the thread sets it. Progress reports and OnFinishWork then run on the event loop of
    // the thread that started the first operation (they need one), OnFinishWork once the operation ended.
    // The operations of one component run one after the other, in the order they were started, so its
    // target is never worked on by two threads at once; the caller leaves the target and Params alone
    // until WaitThreads returned or OnFinishWork ran. Destruction waits for the threads.
    bool GetAsyncMode() const;
    void SetAsyncMode(bool Value);
    // Operations started and not ended.
    int32_t AsyncRunning() const;
    int32_t ThreadsCount() const;
    // Whether the calling thread is one of this component's background threads.
    bool IsInsideAsyncThreads() const;
    // Waits until every operation ended. Aborts: the running operation stops at its next progress
    // report, those waiting for their turn do not start, and Aborting is set (also with none running).
    void WaitThreads(bool Aborts);
    // The same request without waiting (for a caller that must keep its event loop running): the
    // operations end with Aborting set, reported through OnFinishWork as usual.
    void CancelThreads();
    // Pauses the operations started so far: the running one stops at its next progress report, the
    // queued ones before they start. Returns once the running operation has stopped (or all have
    // ended). Until ResumeThreads, WaitThreads(false) would wait for ever; a cancel ends the pause.
    // With nothing running, or called from one of the component's own operations, it does nothing.
    void SuspendThreads();
    void ResumeThreads();

protected:
    // ---- The call protocol, for the load and save methods ---------------------------------------------
    // The internal progress target: calls OnProgress when it is set.
    virtual void DoProgress(void* Sender, int32_t per);
    // Reports 100 through DoProgress, then calls OnFinishWork when it is set.
    virtual void DoFinishWork();
    // Hands Params' resolution to an attached view.
    virtual void UpdateViewDPI();

    // The record every codec of a load or save gets: progress through DoProgress, Sender this
    // component, the abort flag Aborting.
    TProgressRec ProgressRec();
    // The record of the parameter-only roads: no progress, the abort flag Aborting.
    TProgressRec SilentProgressRec();

    // False without target. Otherwise re-wraps a wrapped system bitmap (it may have changed) and
    // lets the target accept its pixel format or convert it to the first allowed one (an empty set
    // accepts every format).
    bool MakeConsistentBitmap(TIEPixelFormatSet AllowedFormats);
    // A resolution below 2 in Params becomes the library default (DefaultDPIX / DefaultDPIY).
    void CheckDPI();
    // Resamples the target so that DpiX and DpiY agree, keeping the longer side's pixel count.
    void AdjustDPI();

    // Calls DoFinishWork when it goes out of scope, also while an exception passes (a handler that
    // raises then is ignored, so the first exception reaches the caller).
    class TFinishWorkOnExit {
    public:
        explicit TFinishWorkOnExit(TRovodErIO& IO);
        ~TFinishWorkOnExit() noexcept(false);
        TFinishWorkOnExit(const TFinishWorkOnExit&) = delete;
        TFinishWorkOnExit& operator=(const TFinishWorkOnExit&) = delete;

    private:
        TRovodErIO& fIO;
        int fUncaught;
    };

    // The target; never owned unless fIEBitmapCreated.
    TIEBitmap* fIEBitmap = nullptr;
    bool fAborting = false;

private:
    // True when the call was handed to a background thread (the method then returns its placeholder).
    bool StartAsync(std::function<void()> Call);
    // On a background thread: hand the report to the caller's loop (true) instead of running it here.
    bool AsyncProgress(void* Sender, int32_t per);
    bool AsyncFinishWork();

    // The steps of ImportMetafile after loading (ieio_metafile.cpp).
    bool ImportLoadedMetafile(class TIEMetafile& Meta, int32_t Width, int32_t Height, bool WithAlpha, bool Consistent);
    // InsertToFileGIF (Replace false) and ReplaceFileGIF (true).
    int32_t EditFileGIF(const std::string& FileName, bool Replace);
    bool InjectJpegFile(const std::string& FileName, bool Exif);
    // InsertToFileTIFF (Replace false) and ReplaceFileTIFF (true).
    int32_t EditFileTIFF(const std::string& FileName, bool Replace);
    // The removal (Replace) and the insertion of EditFileTIFF and ReplaceStreamTIFF on a copy of the
    // TIFF: the page count, 0 with Aborting set when either failed.
    int32_t EditTIFFCopy(platform::TStream& Copy, bool Replace);
    // The load of LoadFromResource once the resource's bytes are at hand.
    void LoadResourceData(const std::vector<uint8_t>& Data, int32_t Format);
    void FreeOwnBitmap();
    void UseIEBitmap(TIEBitmap* Value);
    // The frame load behind LoadFromAVI and LoadFromMediaFile.
    bool LoadVideoFrame(bool Avi, int32_t FrameIndex);
    // The target becomes a new empty image of the component's own.
    void UseOwnBitmap();
    // The view's image as target (ieio_view.cpp).
    void TakeViewBitmap();
    // Cancels the bitmap-change subscription and the free notifications of view and image control.
    void DetachControls();
    // Runs Call with the attached view now, or, from a background operation, on the starting
    // thread's event loop (when a view is still attached then).
    void WithView(std::function<void(TIEView&)> Call);

    platform::TBitmap* fBitmap = nullptr;
    bool fIEBitmapCreated = false;
    std::unique_ptr<TIOParamsVals> fParams;
    platform::TColor fBackground = 0;
    bool fChangeBackground = false;
    bool fStreamHeaders = false;
    bool fAutoAdjustDPI = false;
    bool fFilteredAdjustDPI = false;
    TIEDitherMethod fDefaultDitherMethod = TIEDitherMethod::ieThreshold;
    std::string fProxyAddress;
    std::string fProxyUser;
    std::string fProxyPassword;
    TIEView* fRovodErView = nullptr;
    TIEView::TBitmapChangeHandle fRovodErViewBitmapChangeHandle = 0;
    TIEImageControl* fTImage = nullptr;
    TFont fPreviewFont;
    bool fPreviewFontEnabled = false;
    // The open PostScript and PDF documents (ieio_documents.cpp). The destructor closes them before it
    // frees the parameter record, which the PDF's document information comes from.
    std::shared_ptr<struct TIEOpenDocuments> fDocuments;
    bool fAsyncMode = false;
    std::shared_ptr<struct TIEAsyncThreads> fAsync;
    // The open AVI and media files (ieio_video.cpp).
    std::shared_ptr<struct TIEVideoFiles> fVideo;

    // The shared cores of the per-format methods run the call protocol above (ieioformats.h).
    friend class TIEFormatMethods;
};

// The frames of a GIF file (0 when it cannot be read or is not a GIF).
int32_t IEGetGIFImageCountFromFile(const std::string& FileName);
// Removes frame Index from a GIF file (replaced atomically); returns the frames kept.
int32_t IEDeleteGIFImageFromFile(const std::string& FileName, int32_t Index);

// The pages of a TIFF, DCX or icon file (0 when the file is not of that kind); a file that cannot
// be opened raises EFOpenError.
int32_t IEGetTIFFImageCountFromFile(const std::string& FileName);
int32_t IEGetDCXImageCountFromFile(const std::string& FileName);
int32_t IEGetICOImageCountFromFile(const std::string& FileName);
// Removes page Index from a TIFF file (replaced atomically); returns the pages kept, 0 with the file
// unchanged when it is not a classic TIFF.
int32_t IEDeleteTIFFImageFromFile(const std::string& FileName, int32_t Index);

// The type of a media file by its extension: ieftWMV (.wmv), ieftMPEG (.mpe, .mpg, .mpeg), else 0.
int32_t IEMediaFileType(const std::string& FileName);

// The AdjustDPI rule applied to a given bitmap: a new bitmap whose resolutions agree, or nullptr
// (keep using Bitmap) when the resolutions are already equal or not positive, or the bitmap is
// empty. Sets IOParams' resolution through its setters and does not look at IOParams' size.
std::unique_ptr<TIEBitmap> IEAdjustDPIBitmap(TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Filtered);

} // namespace imaging
