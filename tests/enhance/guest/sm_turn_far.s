# The turning subdivided panel clear of the camera (see sm_turn.inc).
        .set    TURN_Z, 700
        .include "../enhance/guest/sm_turn.inc"
