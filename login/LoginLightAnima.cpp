/*
 * Moves the opacity kept in lightAlpha up or down, turning round at 0 and 1, then writes it back
 * to the image.
 */
#include "login/LoginLightAnima.h"

void LoginLightAnima::Bind(engine::Binder& b) { BIND(b, iLight); }

void LoginLightAnima::Awake() { lightAlpha = iLight->color.a; }

void LoginLightAnima::FixedUpdate() {
  if (aUp == 0) {
    lightAlpha -= LIGHT_SPEED;
    if (lightAlpha <= 0) {
      lightAlpha = 0;
      aUp = 1;
    }
  } else if (aUp == 1) {
    lightAlpha += LIGHT_SPEED;
    if (lightAlpha >= 1) {
      lightAlpha = 1;
      aUp = 0;
    }
  }
  iLight->color.a = lightAlpha;
}
