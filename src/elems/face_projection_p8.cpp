/*
 * Instantiates the face projection kernel for power 8 in its own source.
 */
#include "elems/face_projection_impl.hpp"

namespace tvx::face_kernel {

template void project_face_at<8>(Face&, ExMat&);

}  // namespace tvx::face_kernel
