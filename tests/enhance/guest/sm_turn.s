# The turning subdivided panel close to the camera (see sm_turn.inc).
        .set    TURN_Z, 400
        .include "../enhance/guest/sm_turn.inc"
