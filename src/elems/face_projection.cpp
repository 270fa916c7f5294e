#include "elems/face_projection.hpp"

#include <array>

#include "core/failure.hpp"

namespace tvx {
namespace face_kernel {

// Defined in face_projection_impl.hpp, instantiated in face_projection_p*.cpp.
template <int P>
void project_face_at(Face& face, ExMat& g);

}  // namespace face_kernel

namespace {

// A face of power 2 owns no dofs: its ranges always read as not numbered.
void project_face_p2(Face&, ExMat&) {}

}  // namespace

void project_face(Face& face, ExMat& g) {
  using Kernel = void (*)(Face&, ExMat&);
  static constexpr std::array<Kernel, 9> kernels = {
      &project_face_p2,
      &face_kernel::project_face_at<3>,  &face_kernel::project_face_at<4>,
      &face_kernel::project_face_at<5>,  &face_kernel::project_face_at<6>,
      &face_kernel::project_face_at<7>,  &face_kernel::project_face_at<8>,
      &face_kernel::project_face_at<9>,  &face_kernel::project_face_at<10>,
  };
  at(kernels, face.power_tag)(face, g);
}

}  // namespace tvx
