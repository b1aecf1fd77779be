// The records of the patcher document: the box base record every box class starts with, the
// patcher record and the patch cord record. Plain data; the operations live in the modules of
// this folder (box, boxattr, boxgeom, boxio, patcher, patcherops, patchernotify, patchline).
//
// Threads: boxes, patchers and cords belong to the main thread; no lock guards their lists.
// Redraw requests (`redrawkind` and the patcher's redraw queue element) may come from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "graphics/types.h"
#include "kernel/runtime/types.h"

struct linklist;
struct llelem;
struct hashtab;
struct dictionary;
struct atombuf;
struct sysqelem;
struct outlet;
struct inlet;
struct t_jpatcher;
struct t_jpatchline;

namespace zub::patcher {
struct BoxLinks;
struct PatcherIndex;
// The bytes a box keeps for its BoxLinks (internal.h checks that they hold one).
constexpr size_t kBoxLinksRoom = 40;
}  // namespace zub::patcher

// Values of `t_jbox::boxstate`.
enum : uint8_t {
  JBOX_STATE_READY = 1,
  JBOX_STATE_CONSTRUCTING = 2,  // size checks suspended until a view paints or sizes the box
};

// The box record. A box class's instance record begins with it.
//
// The order of the fields is chosen for the caches, not by topic: the passes over every box of
// a patcher (the load pass, cords made on load, z-order moves and their undo, mark sweeps) read
// only the few fields right after the header, which lie within the 48 bytes after it. Box
// records start 16 or 48 bytes into a 64-byte line (arena slots of 32-byte multiples, the object
// 16 bytes into its slot), so those fields take one line, or the header's line and the next.
// Fields are looked up by name (offsetof) everywhere: nothing depends on this order.
struct t_jbox {
  object b_ob;  // header: the inlet and outlet lists are those of the object the box presents
  // Read by every pass over the boxes.
  t_jpatcher* b_patcher;
  // Bookkeeping of the patcher's lists: the box's element of the box list (unlinking, next and
  // previous in constant time) and its cords.
  llelem* b_elem;
  symbol* b_id;
  object* b_object;  // the held object; null when the box is its own object
  zub::patcher::BoxLinks* b_links;
  uint32_t b_temp;  // temporary mark bits
  uint8_t b_drawfirstin;
  uint8_t b_bogus;
  uint8_t b_freenotified;  // the patcher heard "free" for this box already
  uint8_t b_boxstate;
  // Where `b_links` is made, beside the fields above: the cords made on load write their places
  // next to what they read, and a box needs no second block for them.
  alignas(8) unsigned char b_linkroom[zub::patcher::kBoxLinksRoom];
  // The rest.
  void* b_obex;
  t_rect b_patching_rect;
  symbol* b_varname;
  object* b_textfield;  // null when the box has none
  t_rect b_presentation_rect;
  symbol* b_fontname;
  double b_fontsize;
  char* b_hint;  // owned
  t_jrgba b_color;
  atombuf* b_boxatoms;
  char* b_annotation;  // owned
  symbol* b_prototypename;
  void* b_pendingmeasure;
  object* b_dropview;
  // "boxtextinfo": fixwidth, linecount and presentation linecount the box was saved with.
  intptr_t b_boxtextinfo[3];
  uint8_t b_redrawkind;
  uint8_t b_hidden;
  uint8_t b_canhilite;
  uint8_t b_background;
  uint8_t b_ignoreclick;
  uint8_t b_drawframe;
  uint8_t b_growy;
  uint8_t b_growboth;
  uint8_t b_nogrow;
  uint8_t b_drawinlast;
  uint8_t b_paintoverchildren;
  uint8_t b_mousedragdelta;
  uint8_t b_presentation;
  uint8_t b_paintoptionA;
  uint8_t b_draghilite;
  uint8_t b_paintoptionB;
  uint8_t b_hinttrack;
  uint8_t b_fontface;
  uint8_t b_opaque;
  uint8_t b_useimagebuffer;
  uint8_t b_editactive;
  uint8_t b_objecttextform;
  uint8_t b_textjustification;
};

// The state kept while old-format message text is read.
struct t_jpatcher_oldformat {
  symbol* s;
  int16_t number;
  long a, b, c;
};

// The patcher record.
struct t_jpatcher {
  object p_ob;
  void* p_obex;
  linklist* p_boxes;  // back of the z-order first
  linklist* p_lines;  // newest first
  linklist* p_views;
  object* p_box;  // the box that holds this patcher, or null
  long p_loadserial;
  object* p_nextloadbang;
  t_rect p_defrect;
  symbol* p_title;
  symbol* p_name;
  symbol* p_filename;
  int32_t p_path;
  long p_idcounter;
  t_jrgba p_locked_bgcolor;
  object* p_controller;
  sysqelem* p_redrawqelem;
  dictionary* p_namechanges;  // set while a paste is under way (its renames: the index)
  linklist* p_newobjects;     // new-object log
  object* p_creatorpatcher;
  object* p_creatorbox;
  object* p_lastbox;
  t_jpatcher_oldformat* p_oldformat;
  object* p_lastline;
  long p_hidenewobjects;
  t_pt p_offset;
  linklist* p_vismessages;
  uint8_t p_freeing;
  uint8_t p_locked;
  uint8_t p_noedit;
  uint8_t p_abstraction;
  uint8_t p_cansave;
  uint8_t p_bglocked;
  uint8_t p_beingfreed;
  object* p_owner;
  t_pt p_gridsize;
  double p_boxscale;
  double p_fontscale;
  double p_inlettargetwidth;
  double p_inletscaleratio;
  t_jrgba p_locked_iocolor;
  t_jrgba p_unlocked_iocolor;
  int32_t p_boxanimatetime;
  uint8_t p_presentation;
  uint8_t p_freebangdone;
  uint8_t p_enablehscroll;
  uint8_t p_enablevscroll;
  uint8_t p_openinpresentation;
  uint8_t p_toolbarvisible;
  symbol* p_toolbarid;
  symbol* p_fontname;
  double p_fontsize;
  long p_fontface;
  symbol* p_globalpatchername;
  symbol* p_patcherid;
  object* p_collective;
  linklist* p_relays;
  symbol* p_defaultfocusbox;
  t_jrgba p_editing_bgcolor;
  t_jrgba p_default_plcolor;
  uint8_t p_editedabstraction;
  uint8_t p_gridonopen;
  uint8_t p_gridsnaponopen;
  uint8_t p_importing;
  uint8_t p_converted;
  uint8_t p_save_frozen_text;
  uint8_t p_defercordupdates;
  double p_inletinset;
  t_jrgba p_default_sigplcolor;
  t_jrgba p_default_matrixplcolor;
  symbol* p_convertedfilename;
  linklist* p_obtrusiveerrors;
  object* p_saveview;
  t_rect p_openrect;
  linklist* p_boxlisteners;
  long p_fileversion;
  uint32_t p_tempmark;
  object* p_dependencies;
  object* p_computeddependencies;
  double p_zoomfactor;
  double p_devicewidth;
  double p_deviceheight;
  object* p_filewatcher;
  long p_savedserial;
  symbol* p_classnamespace;
  linklist* p_tabs;
  uint8_t p_showrootpatcherontab;
  object* p_tabentry;
  object* p_mixerqelem;
  uint8_t p_lockededit;
  uint8_t p_statusbarvisible;
  object* p_project;
  uint8_t p_ownsproject;
  symbol* p_description;
  symbol* p_digest;
  symbol* p_tags;
  object* p_saver;
  int16_t p_savepath;
  uint8_t p_ishelpfile;
  uint8_t p_construction;  // JPATCHER_CONSTRUCTING and the load-context bits
  uint8_t p_newviewdisabled;
  uint8_t p_workspacedisabled;
  dictionary* p_snippetinfo;
  linklist* p_toolbarexclusions;
  linklist* p_toolbaradditions;
  t_jrgba p_color;
  t_jrgba p_elementcolor;
  t_jrgba p_textcolor;
  t_jrgba p_textcolor_inverse;
  t_jrgba p_selectioncolor;
  t_jrgba p_accentcolor;
  t_jrgba p_clearcolor;
  t_jrgba p_bgcolor;         // the boxes' default background ("bgcolor")
  t_jrgba p_bgfillcolor;     // the colour behind the boxes' default fill ("bgfillcolor")
  t_jrgba p_patchlinecolor;  // the cords' style colour ("patchlinecolor")
  uint8_t p_textjustification;
  uint8_t p_isolateaudio;
  uint8_t p_showcpuusage;
  uint8_t p_lefttoolbarpinned;
  uint8_t p_toptoolbarpinned;
  uint8_t p_righttoolbarpinned;
  uint8_t p_bottomtoolbarpinned;
  uint8_t p_toolbars_unpinned_last_save;
  uint8_t p_tallnewobj;
  symbol* p_subpatcher_template;
  uint8_t p_objectsnaponopen;
  // Cord drawing settings (read by the cord painters).
  uint8_t p_cordoutline;
  double p_cordwidth;
  double p_cordoutlinecontrast;
  double p_cordcurvature;
  double p_cordoutlinewidth;
  t_jrgba p_cordcolor1;
  t_jrgba p_cordcolor2;
  int32_t p_linecount;
  object* p_dspchain;
  uint8_t p_compiled;
  uint8_t p_visited;
  uint8_t p_indrag;
  uint8_t p_windowexec[2];
  // Frame and io geometry of its boxes (see jbox_getdrawparams).
  double p_io[4];  // inlet height, inlet offset, outlet height, outlet inset
  double p_cornersize;
  double p_framethickness;
  double p_iomeasure;  // the further io measure handed back by jbox_ioplacement
  t_jrgba p_framecolor1;
  t_jrgba p_framecolor2;
  // The count of views showing the patcher: raised and lowered by the views on the main thread,
  // read on any thread (redraw requests).
  std::atomic<long> p_visviews;
  // The id index, the scripting-name table and their helpers.
  zub::patcher::PatcherIndex* p_index;
  // The file an untitled copy was opened from (empty otherwise): a change to that file updates
  // the copy's boxes as it does those of the file itself.
  symbol* p_copiedfrom;
  // Set while the patcher only asks itself whether it could accept a drag (no offer is made
  // then).
  uint8_t p_droptestonly;
  // The "snapshotvalid" attribute: 1 once the values of the snapshot last applied arrived.
  uint8_t p_snapshotvalid;
};

// Bits of `t_jpatcher::p_construction`.
enum : uint8_t {
  JPATCHER_CONSTRUCTING = 1,
  JPATCHER_TLP_LOADING = 0x10,
  JPATCHER_TLP_ASKED = 0x20,
};

// The frame parameters a view paints a box with (jbox_getdrawparams).
struct t_jboxdrawparams {
  float d_inletheight;
  float d_inletoffset;
  float d_outletheight;
  float d_outletinset;
  float d_reserved;
  float d_cornersize;
  float d_borderthickness;
  t_jrgba d_bordercolor;
  t_jrgba d_boxfillcolor;
};
