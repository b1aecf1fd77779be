// The accessor functions through which plug-ins and the rest of the program read and change
// patchers, boxes, cords, views, watchpoints and text fields: thin wrappers over attributes.
// Also colours, rectangles, points and sizes as attribute values and dictionary entries, the
// box and classic colour palettes, the document version helpers and the help and reference
// openers.
//
// Getters of single values answer 0, 0.0, the empty symbol or null when the object lacks the
// attribute; setters answer the attribute setter's error code (0 success). Colours, rectangles,
// points and sizes travel as lists of float atoms, so each component passes through a 32-bit
// float. Array getters answer -1 unless the attribute holds exactly the expected count.
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

struct t_jpatchline;

// ---- Patchers ----
ZUB_API long jpatcher_is_patcher(void* p);
ZUB_API object* jpatcher_get_box_loadsafe(t_jpatcher* p);
ZUB_API char jpatcher_get_noedit(t_jpatcher* p);
ZUB_API object* jpatcher_get_collective(t_jpatcher* p);
ZUB_API char jpatcher_get_presentation(t_jpatcher* p);
ZUB_API long jpatcher_set_presentation(t_jpatcher* p, char value);
ZUB_API symbol* jpatcher_get_filepath(t_jpatcher* p);
ZUB_API symbol* jpatcher_get_filename(t_jpatcher* p);
ZUB_API long jpatcher_set_dirty(t_jpatcher* p, char dirty);
ZUB_API char jpatcher_get_bglocked(t_jpatcher* p);
ZUB_API long jpatcher_get_bgcolor(t_jpatcher* p, t_jrgba* color);
ZUB_API long jpatcher_set_bgcolor(t_jpatcher* p, t_jrgba* color);
ZUB_API long jpatcher_get_editing_bgcolor(t_jpatcher* p, t_jrgba* color);
ZUB_API long jpatcher_get_gridsize(t_jpatcher* p, double* x, double* y);
ZUB_API long jpatcher_set_gridsize(t_jpatcher* p, double x, double y);
ZUB_API object* jpatcher_get_controller(t_jpatcher* p);
ZUB_API symbol* jpatcher_get_zubclass(t_jpatcher* p);
ZUB_API symbol* jpatcher_get_parentclass(t_jpatcher* p);
ZUB_API long jpatcher_get_rect(t_jpatcher* p, t_rect* r);
ZUB_API long jpatcher_set_rect(t_jpatcher* p, t_rect* r);
ZUB_API long jpatcher_get_defrect(t_jpatcher* p, t_rect* r);
ZUB_API symbol* jpatcher_get_default_fontname(t_jpatcher* p);
ZUB_API float jpatcher_get_default_fontsize(t_jpatcher* p);
ZUB_API long jpatcher_get_default_fontface(t_jpatcher* p);
ZUB_API char jpatcher_get_imprint(t_jpatcher* p);
ZUB_API char jpatcher_get_fileversion(t_jpatcher* p);
ZUB_API long jpatcher_get_currentfileversion(void);
ZUB_API long jpatcher_latency_get(t_jpatcher* p, void* attr, long* ac, atom** av);
ZUB_API long jpatcher_latency_set(t_jpatcher* p, void* attr, long ac, atom* av);

// ---- Boxes ----
ZUB_API long jbox_get_rect_for_sym(t_jbox* b, symbol* name, t_rect* r);
ZUB_API long jbox_set_rect_for_view(t_jbox* b, object* view, t_rect* r);
// Presentation and patching rectangle alike: the first error, else the second set's answer.
ZUB_API long jbox_set_rect(t_jbox* b, t_rect* r);
ZUB_API long jbox_set_position(t_jbox* b, t_pt* pos);
ZUB_API long jbox_set_size(t_jbox* b, t_size* size);
ZUB_API long jbox_get_presentation_position(t_jbox* b, t_pt* pos);
ZUB_API long jbox_set_presentation_position(t_jbox* b, t_pt* pos);
ZUB_API long jbox_get_patching_size(t_jbox* b, t_size* size);
ZUB_API long jbox_set_patching_size(t_jbox* b, t_size* size);
ZUB_API long jbox_get_presentation_size(t_jbox* b, t_size* size);
ZUB_API long jbox_set_presentation_size(t_jbox* b, t_size* size);
ZUB_API symbol* jbox_get_zubclass(t_jbox* b);
ZUB_API char jbox_get_canhilite(t_jbox* b);
ZUB_API char jbox_get_drawfirstin(t_jbox* b);
ZUB_API char jbox_get_growy(t_jbox* b);
ZUB_API char jbox_get_growboth(t_jbox* b);
ZUB_API char jbox_get_nogrow(t_jbox* b);
ZUB_API char jbox_get_drawinlast(t_jbox* b);
ZUB_API char jbox_get_background(t_jbox* b);
ZUB_API char jbox_get_ignoreclick(t_jbox* b);
ZUB_API char jbox_get_outline(t_jbox* b);
ZUB_API long jbox_set_outline(t_jbox* b, char value);
ZUB_API char jbox_get_mousedragdelta(t_jbox* b);
ZUB_API long jbox_set_mousedragdelta(t_jbox* b, char value);
ZUB_API char jbox_get_hinttrack(t_jbox* b);
ZUB_API long jbox_set_fontname(t_jbox* b, symbol* name);
ZUB_API long jbox_set_fontsize(t_jbox* b, double size);
// Whether the box's object understands the message ("understands" answered non-zero).
ZUB_API long jbox_get_understanding(t_jbox* b, symbol* msg);
ZUB_API object* jbox_get_autocompletion(t_jbox* b);
ZUB_API void jbox_set_prototypename(t_jbox* b, symbol* name);
ZUB_API object* jbox_get_dragtarget(t_jbox* b, long flag);

// ---- Cords and watchpoints ----
ZUB_API long jpatchline_get_startpoint(t_jpatchline* x, double* px, double* py);
ZUB_API long jpatchline_get_endpoint(t_jpatchline* x, double* px, double* py);
ZUB_API long jpatchline_get_nummidpoints(t_jpatchline* x);
ZUB_API char jpatchline_get_pending(t_jpatchline* x);
ZUB_API char jpatchline_get_hidden(t_jpatchline* x);
ZUB_API long jpatchline_get_color(t_jpatchline* x, t_jrgba* color);
ZUB_API float jpatchline_get_straightthresh(t_jpatchline* x);
ZUB_API long jpatchline_set_straightthresh(t_jpatchline* x, double value);
ZUB_API char jpatchline_get_straightstart(t_jpatchline* x);
ZUB_API long jpatchline_set_straightstart(t_jpatchline* x, char value);
ZUB_API char jpatchline_get_straightend(t_jpatchline* x);
ZUB_API long jpatchline_set_straightend(t_jpatchline* x, char value);
ZUB_API object* jpatchline_get_wiretap(t_jpatchline* x);
ZUB_API long wiretap_get_id(object* w);
ZUB_API long wiretap_get_flags(object* w);
ZUB_API long wiretap_set_flags(object* w, long flags);

// ---- Views ----
ZUB_API char patcherview_get_visible(object* v);
ZUB_API long patcherview_set_visible(object* v, char value);
ZUB_API long patcherview_get_rect(object* v, t_rect* r);
ZUB_API long patcherview_set_rect(object* v, t_rect* r);
ZUB_API char patcherview_get_locked(object* v);
ZUB_API long patcherview_set_locked(object* v, char value);
ZUB_API char patcherview_get_presentation(object* v);
ZUB_API long patcherview_set_presentation(object* v, char value);
ZUB_API float patcherview_get_zoomfactor(object* v);
ZUB_API long patcherview_set_zoomfactor(object* v, double value);
ZUB_API object* patcherview_get_nextview(object* v);
ZUB_API object* patcherview_get_patcher(object* v);
ZUB_API object* patcherview_get_topview(object* v);
ZUB_API void patcherview_canvas_to_screen(object* v, double x, double y, long* sx, long* sy);
ZUB_API void patcherview_screen_to_canvas(object* v, long sx, long sy, double* x, double* y);

// ---- Text fields ----
ZUB_API void textfield_get_bgcolor(object* f, t_jrgba* color);
ZUB_API void textfield_set_bgcolor(object* f, t_jrgba* color);
// (The char options, editonclick ... autofixwidth, are declared with the text field.)

// ---- Colours, rectangles, points and sizes as attribute values ----
ZUB_API long object_attr_getcolor(void* x, symbol* name, t_jrgba* color);
ZUB_API long object_attr_setcolor(void* x, symbol* name, t_jrgba* color);
ZUB_API long object_attr_get_rect(void* x, symbol* name, t_rect* r);
ZUB_API long object_attr_set_rect(void* x, symbol* name, t_rect* r);
ZUB_API long object_attr_set_xywh(void* x, symbol* name, double px, double py, double w, double h);
ZUB_API long object_attr_getpt(void* x, symbol* name, t_pt* pt);
ZUB_API long object_attr_setpt(void* x, symbol* name, t_pt* pt);
ZUB_API long object_attr_getsize(void* x, symbol* name, t_size* size);
ZUB_API long object_attr_setsize(void* x, symbol* name, t_size* size);

// ---- ... and as dictionary entries ----
ZUB_API void jrgbatoatoms(t_jrgba* color, atom* atoms);
ZUB_API long dictionary_appendjrgba(dictionary* d, symbol* key, t_jrgba* color);
ZUB_API long dictionary_getdefjrgba(dictionary* d, symbol* key, t_jrgba* color, t_jrgba* def);
ZUB_API long dictionary_gettrect(dictionary* d, symbol* key, t_rect* r);
ZUB_API long dictionary_appendtrect(dictionary* d, symbol* key, t_rect* r);
ZUB_API long dictionary_gettpt(dictionary* d, symbol* key, t_pt* pt);
ZUB_API long dictionary_appendtpt(dictionary* d, symbol* key, t_pt* pt);

// ---- Palettes ----
ZUB_API long jrgba_attr_set(t_jrgba* color, long argc, atom* argv);
ZUB_API void set_jrgba_from_palette_index(long index, t_jrgba* color);
// The box colour index nearest the colour; components outside 0..1 (and NaN) count as the
// nearest end of the range.
ZUB_API long get_boxcolor_index_from_jrgba(t_jrgba* color);

// ---- Versions of patcher documents ----
ZUB_API long jpatcher_dictionary_version(void);
ZUB_API dictionary* jpatcher_fallback_version(void);

// ---- Help and reference ----
ZUB_API void object_openhelp(object* x);
ZUB_API void classname_openhelp(const char* classname);
ZUB_API long openhelp(void);
ZUB_API void object_openrefpage(object* x);
ZUB_API void classname_openrefpage(const char* classname);
ZUB_API void classname_openrefpage_ext(symbol* kind, const char* name);
ZUB_API long openrefpage(void);
ZUB_API void openrefbar(void);
ZUB_API void object_openquery(object* x);
ZUB_API void classname_openquery(const char* text);

// ---- Other ----
ZUB_API long jpatcher_is_box_namespace(t_jpatcher* p);
ZUB_API long jpatcher_is_selv_patcher(t_jpatcher* p);
ZUB_API long jpatcher_is_vusk_patcher(t_jpatcher* p);
ZUB_API void jpatcher_bgcolor_override(t_jpatcher* p, t_jrgba* color);
ZUB_API long jpatcher_getboxfont(t_jpatcher* p, int16_t fontnumber, int16_t* size, symbol** name);
ZUB_API long jpatcher_inc_zubsendcontext(void);
ZUB_API object* jclipboard_datatypes(void);
ZUB_API const char* systemfontname(void);
ZUB_API symbol* systemfontsym(void);

namespace zub::patcher {

// The legacy font record an old text document leaves in the patcher (name, font number, size).
void jpatcher_setlegacyfont(t_jpatcher* p, symbol* name, int16_t number, double size);

}  // namespace zub::patcher
