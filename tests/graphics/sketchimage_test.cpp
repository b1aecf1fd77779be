// The sketch_image class: sizes, colour keying, premultiplied surfaces, pixel copies between
// images and sketches with and without antialiasing, resampling, and the exchange with matrices
// of the outside matrix library.
#include "graphics/sketch/sketchimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/bitwrap.h"
#include "graphics/sketch/sketch.h"
#include "graphics/surface.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Runs sketch_init before every creation, so each test can run alone; repeated calls must
// therefore do no harm. The caller owns the object returned and ends it with object_free.
void* make_nobox(const char* cls, std::vector<atom> args) {
  sketch_init();
  return object_new_typed(S("nobox"), S(cls), long(args.size()),
                          args.empty() ? nullptr : args.data());
}

// Sends a message and drops its answer. Use it where the effect is read from the object
// afterwards; pixel_of is for the message that answers with atoms.
void send_to(void* x, const char* sel, std::vector<atom> args) {
  object_method_typed(x, S(sel), long(args.size()), args.empty() ? nullptr : args.data(), nullptr);
}

// Reads one pixel as red, green, blue and alpha from 0 to 1. The answer arrives as an atomarray
// inside rv, and its atoms belong to that array, so they are copied out before the array is freed.
// Freeing it here means that each getpixel must hand over an array of its own.
std::vector<double> pixel_of(void* x, long px, long py) {
  atom a[2], rv;
  atom_setlong(a, px);
  atom_setlong(a + 1, py);
  atom_setlong(&rv, 0);
  object_method_typed(x, S("getpixel"), 2, a, &rv);
  auto* aa = static_cast<atomarray*>(atom_getobj(&rv));
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(aa, &ac, &av);
  std::vector<double> out;
  for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(av + i));
  object_free(aa);
  return out;
}

// One size makes a square, and none makes 32 x 32. Sizes are held within 1 to 16384, so 0 becomes
// 1 and 1e30 becomes 16384, while a NaN ends at the lower bound.
TEST(SketchImage, CreationSizes) {
  struct {
    std::vector<atom> args;
    int w, h;
  } cases[] = {{{along(10), along(20)}, 10, 20},
               {{along(10)}, 10, 10},
               {{along(0)}, 1, 1},
               {{}, 32, 32},
               {{afloat(1e30), afloat(std::nan(""))}, 16384, 1}};
  for (auto& c : cases) {
    auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", c.args));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->width, c.w);
    EXPECT_EQ(x->height, c.h);
    ASSERT_NE(x->image, nullptr);
    // The object and its native image each hold a width, and the two must agree.
    EXPECT_EQ(x->image->width, c.w);
    EXPECT_EQ(pixel_of(x, 0, 0), (std::vector<double>{0, 0, 0, 1}));  // opaque black
    object_free(x);
  }
}

// Keys on pure green with a tolerance and a fade of 0.1 each, about 25 steps of a byte. Alpha is 0
// up to the tolerance, rises across the next 25 steps, and is full beyond them.
TEST(SketchImage, AlphaChromaFadesAcrossTheBand) {
  auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", {along(4), along(1)}));
  // Distances from pure green: 25, 37, 50, 60 (red bytes).
  const int reds[] = {25, 37, 50, 60};
  for (int i = 0; i < 4; ++i) {
    unsigned char* p = x->image->data + i * 4;
    // The bytes of a pixel are blue, green, red, alpha. Alpha starts at 9, so a later 255 shows
    // that keying replaces the old alpha and does not scale it.
    p[0] = 0, p[1] = 255, p[2] = static_cast<unsigned char>(reds[i]), p[3] = 9;
  }
  send_to(x, "alphachroma",
          {along(0), along(1), along(0), afloat(0.1), afloat(0.1), along(0), along(1)});
  EXPECT_EQ(x->image->data[3], 0);  // 25 is within the tolerance (25.6)
  // In whole numbers, 12 * 256 / 25 is 122, and 122 * 255 >> 8 is 121: a little under half opaque.
  EXPECT_EQ(x->image->data[4 + 3], (((37 - 25) * 256 / 25) * 255) >> 8);
  // At 50 the fade has just run out: 25 * 256 / 25 is 256, and 256 * 255 >> 8 is 255.
  EXPECT_EQ(x->image->data[8 + 3], 255);
  EXPECT_EQ(x->image->data[12 + 3], 255);
  object_free(x);
}

TEST(SketchImage, SurfacesArePremultipliedOnRequest) {
  auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", {along(2)}));
  send_to(x, "clear", {along(1), along(0), along(0), along(1)});
  auto* s = static_cast<t_jsurface*>(object_method(x, S("get_image_surface")));
  ASSERT_NE(s, nullptr);
  long ls = 0, ps = 0;
  const unsigned char* p = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 2, 2, &ls, &ps);
  ASSERT_NE(p, nullptr);
  // 65025 >> 8 is 254, since the shift divides by 256 and not by 255. The missing step tells a
  // premultiplied surface from a plain copy, which would hold 255.
  EXPECT_EQ(p[2], 254);  // (255 * 255) >> 8
  // The lock has to be given back before the image is freed below.
  jgraphics_image_surface_unlockpixels_readonly(s, p);
  // Cached: the same surface whichever form is asked next.
  EXPECT_EQ(object_method(x, S("get_image_surface_no_premultiply")), s);
  object_free(x);
}

// An antialiased sketch keeps a buffer twice its logical size each way, so copies have to convert
// between logical and buffer pixels. The parts build on one another: the sketch changed by one
// copy is the target of the next.
TEST(SketchImage, CopiesBetweenSketchesAndImages) {
  auto* sk = static_cast<t_sketch*>(make_nobox("sketch", {along(20), along(20)}));  // 40 x 40
  // Takes logical coordinates. The mean read at 3, 4 further down is pure red only if all four
  // buffer pixels of the block were written.
  send_to(sk, "setpixel", {along(3), along(4), along(1), along(0), along(0), along(1)});
  // From an antialiased sketch: half the buffer, 2 x 2 means.
  auto* im = static_cast<t_sketch_image*>(make_nobox("sketch_image", {}));
  atom src;
  atom_setobj(&src, sk);
  send_to(im, "copypixels", {src});
  EXPECT_EQ(pixel_of(im, 3, 4), (std::vector<double>{1, 0, 0, 1}));
  // White is the sketch's background, while a new image starts opaque black, so white here shows
  // that the copy reached this pixel.
  EXPECT_EQ(pixel_of(im, 5, 5), (std::vector<double>{1, 1, 1, 1}));
  // An image created from a sketch takes the logical size, 20 and not 40, as well as the pixels.
  auto* made = static_cast<t_sketch_image*>(make_nobox("sketch_image", {src}));
  EXPECT_EQ(made->width, 20);
  EXPECT_EQ(pixel_of(made, 3, 4), (std::vector<double>{1, 0, 0, 1}));

  // Into an antialiased sketch from an image: each pixel fills a 2 x 2 block.
  send_to(im, "setpixel", {along(1), along(1), along(0), along(0), along(1), along(1)});
  atom isrc;
  atom_setobj(&isrc, im);
  send_to(sk, "copypixels", {isrc});
  float c[4];
  // Reads the buffer directly, not logical pixels. Logical pixel 1, 1 covers buffer pixels 2 and 3
  // each way, so 3, 3 is the far corner of the block; the floats come as red, green, blue, alpha.
  sketch_native_image_getpixelfloat(sk->image, 3, 3, c);
  EXPECT_EQ(c[2], 1.f);
  EXPECT_EQ(c[0], 0.f);

  // Between two antialiased sketches every number doubles: 20 x 20 logical pixels.
  auto* other = static_cast<t_sketch*>(make_nobox("sketch", {along(20), along(20)}));
  send_to(other, "setpixel", {along(19), along(19), along(0), along(1), along(0), along(1)});
  atom osrc;
  atom_setobj(&osrc, other);
  // Offsets and size are given in logical pixels. Were 20 x 20 taken as buffer pixels, the copy
  // would stop after logical pixel 9 and miss the green one at 19, 19.
  send_to(sk, "copypixels", {osrc, along(0), along(0), along(0), along(0), along(20), along(20)});
  EXPECT_EQ(pixel_of(sk, 19, 19), (std::vector<double>{0, 1, 0, 1}));
  // Blue since the copy from the image; the white background of the other sketch now covers it.
  EXPECT_EQ(pixel_of(sk, 1, 1), (std::vector<double>{1, 1, 1, 1}));

  // Sources of other classes copy nothing.
  atom junk;
  atom_setsym(&junk, S("nothing"));
  // Nothing is compared afterwards: the call only has to return with a symbol in the place of a
  // source.
  send_to(sk, "copypixels", {junk});
  object_free(other);
  object_free(made);
  object_free(im);
  object_free(sk);
}

// Scales one image through several sizes in a row, then checks colours and the surface. Scaling
// has its own lower bound of 4, where creation allows 1.
TEST(SketchImage, ScaleResamplesIntoTheNewSize) {
  bitwrap_init();
  auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", {along(6), along(3)}));
  send_to(x, "clear", {afloat(0.2), afloat(0.6), afloat(1), afloat(1)});
  void* surface = object_method(x, S("get_image_surface"));
  ASSERT_NE(surface, nullptr);
  t_bitwrap desc{};
  ASSERT_EQ(sketch_native_image_to_bitwrap(x->image, &desc), 0);
  EXPECT_EQ(desc.base, x->image->data);
  // Six pixels take 24 bytes, and the row is padded to 32, so code that walks rows must use the
  // row stride and not width * 4.
  EXPECT_EQ(desc.rowbytes, 32);
  // Packs two checks into one number: 4 planes and 8 bits give 408.
  EXPECT_EQ(desc.planes * 100 + desc.bits, 408);
  EXPECT_EQ(sketch_native_image_to_bitwrap(nullptr, &desc), -1);

  // The cases run in order on the same image, so the last one, without arguments, expects the size
  // the case before it left. A single 2 sets both sides and is raised to 4; the third number in
  // the second case is ignored.
  struct {
    std::vector<atom> args;
    int w, h;
  } cases[] = {{{along(2)}, 4, 4},
               {{along(40), along(9), along(77)}, 40, 9},
               {{afloat(std::nan("")), afloat(1e30)}, 4, 16384},
               {{}, 4, 16384}};  // no size: nothing happens
  for (auto& c : cases) {
    send_to(x, "scale", c.args);
    EXPECT_EQ(x->width, c.w);
    EXPECT_EQ(x->height, c.h);
    ASSERT_NE(x->image, nullptr);
    EXPECT_EQ(x->image->width, c.w);
    EXPECT_EQ(x->image->height, c.h);
  }
  send_to(x, "scale", {along(5), along(7)});
  // A flat colour stays flat through the filter; the bytes are 0.2 * 255 and 0.6 * 255.
  for (long py : {0L, 3L, 6L}) {
    // Column 4 is the last of the five, and the rows are the first, a middle one and the last, so
    // the filter is checked at the edges, where it has fewer source pixels.
    const unsigned char* p = x->image->data + py * x->image->rowstride + 4 * 4;
    EXPECT_EQ(p[2], 51);
    EXPECT_EQ(p[1], 153);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[3], 255);
  }
  // The surface fetched before any scaling is still the one handed out, so a holder of that
  // pointer is not left with a stale one after a resize.
  EXPECT_EQ(object_method(x, S("get_image_surface")), surface);  // kept
  object_free(x);
}

// A stand-in for the matrix library, whose binding the program does not make: an object bound
// to "kyvern" with the library's entry points, finding matrices registered in its name space,
// and matrices that lay out their cells as the library does (rows padded to 16 bytes).
struct SkMatrix {
  // Has to come first, so that a pointer to the matrix can be used as a pointer to an object.
  object ob;
  long lock;
  t_sketch_matrix_info info;
  // Owned by the matrix: skmatrix_setinfo replaces it and skmatrix_free releases it.
  char* data;
};
zubclass* g_skmatrix_class = nullptr;

// Returns the state before the call, so that a caller can put back what it found when it is done.
long skmatrix_lock(SkMatrix* m, long state) {
  const long old = m->lock;
  m->lock = state;
  return old;
}
long skmatrix_getinfo(SkMatrix* m, t_sketch_matrix_info* out) {
  *out = m->info;
  return 0;
}
// Works out strides and size itself and ignores those passed in. For 3 x 2 cells of 4 chars, a
// cell takes 4 bytes, a row 12 padded to 16, and the whole 32. The old data is freed, so a pointer
// got from skmatrix_getdata earlier is dead afterwards.
long skmatrix_setinfo(SkMatrix* m, t_sketch_matrix_info* in) {
  t_sketch_matrix_info info = *in;
  const long cell = info.type == S("char") ? 1 : 4;
  info.dimstride[0] = cell * info.planecount;
  info.dimstride[1] = (info.dim[0] * info.dimstride[0] + 15) & ~15L;
  info.size = info.dimstride[1] * info.dim[1];
  sysmem_freeptr(m->data);
  // Cleared memory lets a test tell an untouched matrix from one that received pixels.
  m->data = static_cast<char*>(sysmem_newptrclear(info.size));
  m->info = info;
  return 0;
}
// Hands out the matrix's own memory, not a copy, so writes through the pointer change the matrix.
long skmatrix_getdata(SkMatrix* m, char** out) {
  *out = m->data;
  return 0;
}
void skmatrix_free(SkMatrix* m) {
  sysmem_freeptr(m->data);
}

// Makes a matrix and registers it under the name, where sklib_find looks. The test has to
// unregister it before freeing it, or the name would lead to a dead object.
SkMatrix* skmatrix_new(const char* name, const char* type, long planes, long w, long h) {
  if (!g_skmatrix_class) {
    g_skmatrix_class = class_new("xt_skmatrix", nullptr, zub::to_method(&skmatrix_free),
                                 sizeof(SkMatrix), nullptr, 0);
    zub::add_direct<&skmatrix_lock>(g_skmatrix_class, "lock");
    zub::add_direct<&skmatrix_getinfo>(g_skmatrix_class, "getinfo");
    zub::add_direct<&skmatrix_setinfo>(g_skmatrix_class, "setinfo");
    zub::add_direct<&skmatrix_getdata>(g_skmatrix_class, "getdata");
  }
  auto* m = static_cast<SkMatrix*>(object_alloc(g_skmatrix_class));
  m->lock = 0;
  // Must be null before skmatrix_setinfo runs, because that frees whatever data holds.
  m->data = nullptr;
  t_sketch_matrix_info info{};
  info.type = S(type);
  info.planecount = planes;
  info.dimcount = 2;
  info.dim[0] = w;
  info.dim[1] = h;
  skmatrix_setinfo(m, &info);
  object_register(S("kyvern"), S(name), m);
  return m;
}

void* sklib_find(symbol* name) { return object_findregistered(S("kyvern"), name); }
// Fills the entry points that the tests need to be present but not to do any work.
void* sklib_other(void* x) { return x; }

// Lends the "kyvern" symbol an object that has the entry points, lets obex_kyv_init pick them up,
// and then restores what the symbol held. Only the lookup by name gets a working function.
void bind_matrix_library() {
  static const char* const entries[] = {
      "exp_kyv_object_method",         "exp_kyv_object_getmethod",
      "exp_kyv_object_findregistered", "exp_zub_kyv_obex_kyvob_get",
      "exp_zub_kyv_method_is_attr",    "exp_zub_kyv_method_is_undocumented",
      "exp_zub_kyv_method_is_groupreference", "exp_zub_kyv_obex_attrlist_get",
      "exp_kyv_mop_ioproc_tosym",      "exp_zub_kyv_classex_get",
      "exp_zub_defer_method",          "exp_zub_kyv_usurp_method"};
  zubclass* c = class_new("xt_sklib", nullptr, nullptr, sizeof(object), nullptr, 0);
  for (const char* e : entries)
    class_addmethod(c, std::strcmp(e, "exp_kyv_object_findregistered") == 0
                           ? zub::to_method(&sklib_find)
                           : zub::to_method(&sklib_other),
                    e, ATYPE_CANT, 0);
  symbol* kyvern = S("kyvern");
  void* saved = kyvern->thing;
  kyvern->thing = object_alloc(c);
  ASSERT_EQ(obex_kyv_init(), 1);  // the binding stays on from now on
  kyvern->thing = saved;
}

// Sends pixels to a matrix and back, then offers matrices that must be refused. Width and height
// are compared as one number, width * 10 + height, so 3 x 2 reads as 32.
TEST(SketchImage, MatrixRoundTripAndRefusals) {
  auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", {along(3), along(2)}));
  send_to(x, "setpixel", {along(2), along(1), afloat(1), afloat(0.2), afloat(0.6), afloat(0.4)});
  atom name;
  atom_setsym(&name, S("sk_cells"));
  // The binding lasts for the whole process, so the unbound case can be tried only if nothing has
  // bound the library yet.
  if (!obex_kyv_init()) {
    // Without the library no matrix is found.
    SkMatrix* early = skmatrix_new("sk_early", "char", 4, 3, 2);
    atom early_name;
    atom_setsym(&early_name, S("sk_early"));
    send_to(x, "tonamedmatrix", {early_name});
    // The image's first pixel is opaque, so a copy would have put alpha 255 in this byte.
    EXPECT_EQ(early->data[0], 0);
    object_unregister(early);
    object_free(early);
    bind_matrix_library();
  }

  // The matrix is reshaped to the image and gets planes alpha, red, green, blue.
  SkMatrix* m = skmatrix_new("sk_cells", "char", 4, 1, 1);
  m->lock = 7;
  send_to(x, "tonamedmatrix", {name});
  EXPECT_EQ(m->lock, 7);  // given back
  EXPECT_EQ(m->info.dim[0] * 10 + m->info.dim[1], 32);
  // Cell 2, 1: one row stride down and two cells of 4 bytes across.
  const unsigned char* cell = reinterpret_cast<unsigned char*>(m->data) + m->info.dimstride[1] + 8;
  // Alpha 0.4 * 255 is 102, then red 255, green 51 and blue 153.
  EXPECT_EQ(std::vector<int>(cell, cell + 4), (std::vector<int>{102, 255, 51, 153}));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(m->data)[0], 255);  // opaque black elsewhere

  // And back, into an image of another size.
  auto* y = static_cast<t_sketch_image*>(make_nobox("sketch_image", {along(9)}));
  send_to(y, "fromnamedmatrix", {name});
  EXPECT_EQ(y->width * 10 + y->height, 32);
  // Compares the second row, which holds the coloured pixel. Three pixels make 12 bytes; the row
  // padding after them is left out.
  EXPECT_EQ(std::memcmp(y->image->data + y->image->rowstride, x->image->data + x->image->rowstride,
                        12),
            0);

  // Matrices that cannot be pixels change nothing: 3 planes, floats, strides that do not fit.
  struct {
    const char* type;
    long planes;
    // A 0 keeps the stride that skmatrix_setinfo worked out. The others do not fit: a cell of 3
    // bytes for 4 planes, a row of 8 bytes for 3 cells needing 12, and a negative row.
    long stride0, stride1;
  } refused[] = {{"char", 3, 0, 0}, {"float32", 4, 0, 0}, {"char", 4, 3, 0}, {"char", 4, 4, 8},
                 {"char", 4, 4, -16}};
  for (auto& r : refused) {
    SkMatrix* bad = skmatrix_new("sk_bad", r.type, r.planes, 3, 3);
    // Written straight into the info, since going through skmatrix_setinfo would work the strides
    // out afresh.
    if (r.stride0) bad->info.dimstride[0] = r.stride0;
    if (r.stride1) bad->info.dimstride[1] = r.stride1;
    atom bad_name;
    atom_setsym(&bad_name, S("sk_bad"));
    send_to(y, "fromnamedmatrix", {bad_name});
    EXPECT_EQ(y->width * 10 + y->height, 32) << r.type << r.planes << r.stride0 << r.stride1;
    // Frees the name for the next round, which registers another matrix as "sk_bad".
    object_unregister(bad);
    object_free(bad);
  }
  // A data size short of the shape the info claims is refused too.
  m->info.size = 8;
  send_to(y, "fromnamedmatrix", {name});
  EXPECT_EQ(y->width * 10 + y->height, 32);
  atom unknown;
  atom_setsym(&unknown, S("sk_nobody"));
  send_to(y, "fromnamedmatrix", {unknown});
  // A number in the place of a matrix name.
  send_to(y, "tonamedmatrix", {along(3)});
  EXPECT_EQ(y->width * 10 + y->height, 32);

  object_unregister(m);
  object_free(m);
  object_free(y);
  object_free(x);
}

}  // namespace
}  // namespace zub::test
